/*
 * Runs a bytecode program as an item of the context tree. Registration first adds the native
 * functions, then loads the JSON text into the function table and runs its static initializer.
 * After that, each lifecycle or tree event is passed by name to the table, so a script handles an
 * event simply by defining a function of that name. reload() empties the tables and goes through
 * the same registration again with a fresh Program.
 */
#include "script/script.hpp"

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/constructor.hpp"
#include "script/bytecode_loader.hpp"
#include "script/interpreter.hpp"
#include "script/module.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

Script::Script(std::string name, std::string json)
    : com::Runner(std::move(name), false), program_(std::make_shared<Program>()), json_(std::move(json))
{
}

Script::~Script() noexcept(false) = default;

// Increments before returning, so the first number handed out is 1 and 0 can stand for no
// generation.
std::uint64_t Script::next_generation() noexcept
{
    // Scripts run on one thread only.
    static std::uint64_t last = 0;
    return ++last;
}

void Script::forward(const char* name, std::initializer_list<com::ContextItem*> items)
{
    FunctionTable& table = functions();
    const auto found = table.find(std::string_view(name));
    // A script need not define every event: a missing or empty entry ends the call quietly.
    if (found == table.end() || !found->second.call)
        return;
    Arguments arguments;
    arguments.reserve(items.size());
    for (com::ContextItem* item : items)
        arguments.push_back(std::make_shared<ValueITEM>(item));
    // A copy: the call may replace the table's entry (a script reloading another).
    const std::function<void(Arguments&)> call = found->second.call;
    call(arguments);
}

void Script::initialize() { forward("initialize", {}); }
void Script::initialize_clone() { forward("initialize_clone", {}); }
void Script::release() { forward("release", {}); }
void Script::on_erase(com::ContextItem* item) { forward("on_erase", {item}); }
void Script::on_clone_integrated(com::ContextItem* source) { forward("on_clone_integrated", {source}); }
void Script::on_folder_inserted(com::Folder* folder, com::Folder* item)
{
    forward("on_folder_inserted", {folder, item});
}
void Script::on_file_inserted(com::Folder* folder, com::File* item) { forward("on_file_inserted", {folder, item}); }
void Script::on_link_inserted(com::Folder* folder, com::Link* item) { forward("on_link_inserted", {folder, item}); }
void Script::on_folder_erase(com::Folder* folder, com::Folder* item) { forward("on_folder_erase", {folder, item}); }
void Script::on_file_erase(com::Folder* folder, com::File* item) { forward("on_file_erase", {folder, item}); }
void Script::on_link_erase(com::Folder* folder, com::Link* item) { forward("on_link_erase", {folder, item}); }
void Script::on_content_changed(com::File* file) { forward("on_content_changed", {file}); }
void Script::on_target_changed(com::Link* link) { forward("on_target_changed", {link}); }
void Script::on_linkage_changed(com::Link* link, com::ContextItem* item)
{
    forward("on_linkage_changed", {link, item});
}
void Script::next_round() { forward("next_round", {}); }

void Script::register_functions()
{
    // Set before any loading, so that reload() can tell an object whose table was never built from
    // one whose tables must be emptied first.
    registered_ = true;
    register_natives();
    load_bytecode();
    // The text is no longer needed once loaded, so its memory is given back. A later reload
    // therefore needs set_json first; without it load_bytecode finds nothing and just the native
    // functions remain.
    json_.clear();
    json_.shrink_to_fit();
}

void Script::register_natives()
{
    com::Runner::register_functions();
    // Only stores the bytes. The running program stays as it is until reload is called.
    register_function(
        bind("set_json", [this](const std::vector<std::uint8_t>& bytes) { json_.assign(bytes.begin(), bytes.end()); }));
    register_function(bind("reload", [this] { reload(); }));
    // Reads program_ at the time of the call, so after a reload it lists the new program's
    // statics.
    register_function(bind("variables", [this]() -> std::vector<ValuePtr> { return program_->statics; }));
}

void Script::load_bytecode()
{
    // Empty text is valid and leaves a script with native functions alone.
    if (json_.empty())
        return;
    if (BytecodeLoader* loader = get_bytecode_loader()) {
        loader->load(json_, *this);
    } else {
        // Outside a booted module (a tool, a test) a loader of its own does the same work.
        BytecodeLoader own;
        own.load(json_, *this);
    }
    // Looked up only after the load, since the bytecode supplies this function. It is optional,
    // and it runs before registration returns. The call is copied out of the table for the same
    // reason as in forward.
    const auto found = functions().find(std::string_view("__static_init__"));
    if (found != functions().end() && found->second.call) {
        Arguments none;
        const std::function<void(Arguments&)> call = found->second.call;
        call(none);
    }
}

void Script::reload()
{
    // Reloading empties the function tables, which must not happen while one of this script's
    // functions is still running.
    ASSUMPTION(!is_executing(*this));
    if (!registered_) {
        // Nothing loaded yet: building the table is the whole reload.
        functions();
        notify_content_changed();
        return;
    }
    // A new Program replaces the old one instead of being cleared in place, so anyone still
    // sharing the old one keeps it intact.
    program_ = std::make_shared<Program>();
    bytecode_functions().clear();
    // Both tables are emptied before registering again, so functions the new bytecode no longer
    // defines do not linger.
    clear_functions();
    register_functions();
    notify_content_changed();
}

bool is_executing(const Script& script)
{
    const Interpreter* interpreter = get_interpreter();
    // With no interpreter present nothing can be executing, so the answer is false.
    return interpreter && interpreter->is_executing(script);
}

void __com__reflection__detail__script_register_constructors()
{
    Constructor constructor;
    constructor.name = "scr::Script";
    constructor.parameters = {Type::STRING, Type::BYTES};
    constructor.factory = [](const Arguments& arguments) -> std::unique_ptr<com::ContextItem> {
        // The bytes are read from the last argument and the name from the first; with the two
        // parameters declared above these are slots 1 and 0.
        const auto& bytes = slot_value<ValueBYTES>(arguments, arguments.size() - 1);
        return std::make_unique<Script>(slot_value<ValueSTRING>(arguments, 0), std::string(bytes.begin(), bytes.end()));
    };
    com::register_constructor(constructor);
}

} // namespace scr
