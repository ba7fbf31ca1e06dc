// The scr module: boot, shutdown and the record of its service items.

#include "com/frame.hpp"
#include "script/bytecode_loader.hpp"
#include "script/console.hpp"
#include "script/interpreter.hpp"
#include "script/logger.hpp"
#include "script/module.hpp"
#include "script/script.hpp"

namespace scr {

namespace {

ModuleItems record;
bool filled = false;

// Finds the items of "scr" below the root; stays unfilled (and so is tried again) until the
// interpreter is there. A tree without logger (a test's) just loses its log lines.
void fill_record()
{
    com::Folder* root = com::root();
    com::Folder* folder = root ? root->find<com::Folder>("scr") : nullptr;
    if (!folder)
        return;
    record.folder = folder;
    record.interpreter = folder->find<Interpreter>("interpreter.lib");
    record.logger = folder->find<Logger>("logger.run");
    record.bytecode_loader = folder->find<BytecodeLoader>("bytecode_loader.lib");
    filled = record.interpreter != nullptr;
}

} // namespace

const ModuleItems& get_module_items()
{
    if (!filled) [[unlikely]]
        fill_record();
    return record;
}

void reset_module_items() noexcept
{
    record = ModuleItems{};
    filled = false;
}

Interpreter* get_interpreter() { return get_module_items().interpreter; }
Logger* get_logger() { return get_module_items().logger; }
BytecodeLoader* get_bytecode_loader() { return get_module_items().bytecode_loader; }

void boot(com::Folder* root)
{
    reset_module_items();
    __com__reflection__detail__script_register_constructors();
    auto* folder = root->push_back<com::Folder>(std::string("scr"));
    folder->push_back<com::Folder>(std::string("logger_camera"))->push_back<com::Frame>();
    folder->push_back<Logger>();
    folder->push_back<Console>();
    folder->push_back<Interpreter>();
    folder->push_back<BytecodeLoader>();
}

void shutdown(com::Folder* root)
{
    if (auto* folder = root->find<com::Folder>("scr")) {
        // Items erased earlier (by a script, say) are simply skipped.
        for (const char* name :
             {"bytecode_loader.lib", "interpreter.lib", "console.run", "logger.run", "logger_camera"})
            if (folder->find(name))
                folder->erase(std::string_view(name));
        root->erase(std::string_view("scr"));
    }
    // Scripts left in the tree still get their release events: with no record they find no
    // interpreter and do nothing.
    reset_module_items();
}

} // namespace scr
