// Script items in a tree: event forwarding, the natives, reloads and erasure while running.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/constructor.hpp"
#include "script/bytecode_loader.hpp"
#include "script/interpreter.hpp"
#include "script/module.hpp"
#include "script/script.hpp"

namespace {

using namespace com::Reflection;

// Functions that each add 1 to their own int static; the statics count calls.
std::string counting_text(const std::vector<std::string>& names, const std::string& extra = "")
{
    // Function k adds constant 0, the int 1, to static k: for {"a", "b"}, calling "b" runs ADD_INT
    // "ssc" 1, 1, 0 and raises static 1. Each function ends with ", " because "__static_init__"
    // always closes the list, so a text passed as extra must end with ", " as well.
    std::string statics;
    std::string functions;
    for (std::size_t k = 0; k < names.size(); ++k) {
        statics += std::string(k ? ", " : "") + "\"int\"";
        functions += "{\"name\": \"" + names[k] +
            R"(", "returns": false, "params": [], "locals": [], "code": [[["ADD_INT", "ssc", )" + std::to_string(k) +
            ", " + std::to_string(k) + R"(, 0, [1, 1]], ["RET", "", [1, 2]]]]}, )";
    }
    // Constants 1 to 3 serve the "go" functions of later tests, which refer to them by index; keep
    // their order.
    return R"({"constants": [["int", 1], ["string", "erase"], ["string", "reload"], ["string", "counted"]], "static": [)" +
        statics + R"(], "functions": [)" + functions + extra +
        R"({"name": "__static_init__", "returns": false, "params": [], "locals": [], "code": [[["RET", "", [1, 1]]]]}]})";
}

ValuePtr bytes(const std::string& text)
{
    // One byte for each char: the script constructor used by insert() and "set_json" are given
    // their text as a bytes value.
    return std::make_shared<ValueBYTES>(std::vector<std::uint8_t>(text.begin(), text.end()));
}

struct Items : ::testing::Test {
    // Owns the whole tree; world and interpreter only point into it.
    std::unique_ptr<com::Folder> root = std::make_unique<com::Folder>("root");
    com::Folder* world = nullptr;
    scr::Interpreter* interpreter = nullptr;

    void SetUp() override
    {
        com::set_root(root.get());
        scr::reset_module_items();
        // insert() builds its script by the name "scr::Script", so the constructors have to be
        // registered before that.
        scr::__com__reflection__detail__script_register_constructors();
        auto* scr_folder = root->push_back<com::Folder>(std::string("scr"));
        interpreter = scr_folder->push_back<scr::Interpreter>();
        scr_folder->push_back<scr::BytecodeLoader>();
        world = root->push_back<com::Folder>(std::string("world"));
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the items leave while the global root is still
        // set, and the global pointer is gone before root frees the folder.
        root->clear();
        com::set_root(nullptr);
        scr::reset_module_items();
    }

    scr::Script* insert(const std::string& name, const std::string& text)
    {
        auto item = com::construct_item("scr::Script", {std::make_shared<ValueSTRING>(name), bytes(text)});
        // The raw pointer is taken before the move, because item is empty afterwards. It stays
        // usable until the script is erased from world.
        auto* script = static_cast<scr::Script*>(item.get());
        world->insert_owned(std::move(item), world->placement_back());
        return script;
    }
    static std::int32_t count(scr::Script* script, std::size_t k)
    {
        // at() throws for an index without a static, so a wrong k fails the test and doesn't read
        // past the end.
        return value_cast<ValueINT>(script->statics().at(k))->value;
    }
    static void call(com::ContextItem* item, const std::string& name, Arguments args = {})
    {
        // args is this helper's own copy. A caller sees a result only through a value that its
        // slot shares with the copy, as with the array that "variables" fills.
        item->functions().at(name).call(args);
    }
};

TEST_F(Items, EveryEventRunsTheFunctionOfItsName)
{
    const std::vector<std::string> events = {"initialize",        "next_round",         "on_content_changed",
                                             "on_erase",          "on_folder_inserted", "on_file_inserted",
                                             "on_link_inserted",  "on_folder_erase",    "on_link_erase",
                                             "on_target_changed", "__counted"};
    // The position of a name in events is also the index of its counter, so the literal indexes
    // below (1, 3 and 4) depend on this order.
    scr::Script* script = insert("s", counting_text(events));
    EXPECT_EQ(count(script, 0), 1); // initialize, on insertion
    script->next_round();
    auto* file =
        world->push_back<com::Folder>(std::string("box"))->push_back<scr::Script>(std::string("f"), std::string());
    // The script must be registered before the change it should hear of, and each registration in
    // this test is taken back before the tree is cleared.
    file->register_on_content_changed(script);
    file->notify_content_changed();
    file->unregister_on_content_changed(script);
    auto* watched = world->push_back<com::Folder>(std::string("watched"));
    watched->register_on_folder_inserted(script);
    watched->register_on_file_inserted(script);
    watched->register_on_link_inserted(script);
    watched->register_on_folder_erase(script);
    watched->register_on_link_erase(script);
    // The one folder put into watched while the script listens; "box" and "watched" themselves
    // went into world, which it isn't registered on. Hence the exact count of 1 for index 4.
    watched->push_back<com::Folder>(std::string("sub"));
    auto* link = watched->push_back<com::Link>(std::string("l.link"), file);
    watched->push_back<scr::Script>(std::string("g"), std::string());
    link->register_on_target_changed(script);
    // Retargeting from the file to "sub" fires "on_target_changed"; "sub" must still exist here,
    // so the erasures come later.
    link->set_target(watched->find("sub"));
    link->unregister_on_target_changed(script);
    watched->erase(std::string_view("l.link"));
    watched->erase(std::string_view("sub"));
    watched->unregister_on_folder_inserted(script);
    watched->unregister_on_file_inserted(script);
    watched->unregister_on_link_inserted(script);
    watched->unregister_on_folder_erase(script);
    watched->unregister_on_link_erase(script);
    // Stops before the last name, "__counted", which no event calls; its counter must still be 0
    // at the end and shows that functions don't run without their event.
    for (std::size_t k = 0; k + 1 < events.size(); ++k)
        if (events[k] != "on_erase") {
            EXPECT_GE(count(script, k), 1) << events[k];
        }
    EXPECT_EQ(count(script, 1), 1);
    EXPECT_EQ(count(script, 4), 1);
    // An erase subscriber must leave before the watched item goes, so the event is told directly.
    script->on_erase(watched);
    EXPECT_EQ(count(script, 3), 1);
    EXPECT_EQ(count(script, events.size() - 1), 0);
}

TEST_F(Items, StaticInitOncePerLoadAndReloadReplacesEverything)
{
    scr::Script* script = insert("s", counting_text({"__static_init_counter", "next_round"}));
    // Loading uses up the text: once the script is in the tree, json() is empty.
    EXPECT_TRUE(script->json().empty());
    EXPECT_TRUE(script->functions().contains("next_round"));

    // "variables" hands out the statics themselves.
    Arguments args{std::make_shared<ValueARRAY>()};
    call(script, "variables", args);
    auto& statics = value_cast<ValueARRAY>(args[0])->value;
    ASSERT_EQ(statics.size(), 2u);
    // Writes 41 through the array that was handed out. next_round() then adds 1 to the script's
    // own static, and the 42 proves that both are the same value and not copies.
    value_cast<ValueINT>(statics[1])->value = 41;
    script->next_round();
    EXPECT_EQ(count(script, 1), 42);

    // Reload without new text keeps the natives only.
    call(script, "reload");
    // The text was used up by the first load, so this reload had nothing to read and the bytecode
    // functions disappeared.
    EXPECT_FALSE(script->functions().contains("next_round"));
    EXPECT_TRUE(script->functions().contains("set_json"));
    EXPECT_TRUE(script->functions().contains("variables"));

    // "set_json" supplies the new text and "reload" applies it. One static remains, not three, so
    // the new list replaces the old one.
    const std::string text = counting_text({"other"});
    call(script, "set_json", {bytes(text)});
    call(script, "reload");
    EXPECT_TRUE(script->functions().contains("other"));
    EXPECT_EQ(script->statics().size(), 1u);
}

TEST_F(Items, AReloadBeforeTheFirstLookupLoadsTheText)
{
    // This script is never put into the tree, so no insertion has loaded its text. reload() has to
    // load the pending text here and must not throw it away as already used.
    scr::Script detached("d", counting_text({"next_round"}));
    detached.reload();
    EXPECT_TRUE(detached.functions().contains("next_round"));
    EXPECT_TRUE(detached.json().empty());
}

TEST_F(Items, AScriptWithoutTextHasItsNativesOnly)
{
    scr::Script* script = insert("empty", "");
    // Two tables: bytecode_functions() holds what came from the text, while functions() also holds
    // the natives.
    EXPECT_TRUE(script->bytecode_functions().empty());
    EXPECT_TRUE(script->functions().contains("reload"));
    script->next_round(); // no "next_round" function: nothing happens
}

TEST_F(Items, AFailedLoadPropagatesAndKeepsTheText)
{
    const std::string text = R"({"constants": [], "static": [], "functions": []})";
    // The text lacks "__static_init__", which the loader refuses. The exception comes out of
    // insert(), so a caller that inserts a script must expect loader errors.
    EXPECT_THROW(insert("bad", text), scr::BytecodeLoaderException);
}

TEST_F(Items, ReloadWhileRunningIsRefusedAndLogged)
{
    // go(item self): self.reload()
    const std::string go =
        R"({"name": "go", "returns": false, "params": ["item"], "locals": ["any"], "code": [[["CALL", "pcl", 0, 2, 0, [4, 2]], ["RET", "", [5, 1]]]]}, )";
    scr::Script* script = insert("s", counting_text({"counted"}, go));
    call(script, "go", {std::make_shared<ValueITEM>(script)});
    // The error comes first, then the call that led to it, both with the position of the CALL
    // instruction.
    ASSERT_EQ(interpreter->last_traceback().size(), 2u);
    EXPECT_NE(interpreter->last_traceback()[0].find("(4, 2): NATIVE ERROR: "), std::string::npos);
    EXPECT_NE(interpreter->last_traceback()[0].find("Assumption failure."), std::string::npos);
    EXPECT_EQ(interpreter->last_traceback()[1], "(4, 2): s.reload()");
    // The refused reload left the running function in place.
    EXPECT_TRUE(script->functions().contains("go"));
}

TEST_F(Items, AScriptErasedByItsOwnCallEndsWithAnError)
{
    // go(item folder): folder.erase("s"), then more instructions that must not run on the
    // destroyed script.
    const std::string go =
        R"({"name": "go", "returns": false, "params": ["item"], "locals": ["any"], "code": [[["CALL", "pclc", 0, 1, 0, 3, [4, 2]], ["ADD_INT", "ssc", 0, 0, 0, [5, 1]], ["RET", "", [6, 1]]]]}, )";
    std::string text = counting_text({"counted"}, go);
    // Turns constant 3 from "counted" into "s", the name that "go" passes to erase. 21 is the
    // length of the replaced text, brackets and quotes included.
    text.replace(text.find(R"(["string", "counted"])"), 21, R"(["string", "s"])");
    scr::Script* script = insert("s", text);
    call(script, "go", {std::make_shared<ValueITEM>(world)});
    // From here on the script pointer dangles; the checks use only world and the interpreter.
    EXPECT_EQ(world->find("s"), nullptr);
    ASSERT_FALSE(interpreter->last_traceback().empty());
    // The position is that of ADD_INT, not of the CALL at (4, 2): the erase itself succeeded, and
    // the run was stopped before the next instruction could touch the destroyed statics.
    EXPECT_EQ(interpreter->last_traceback()[0],
              "(5, 1): ERROR: The script of this function was destroyed while it ran");
    EXPECT_EQ(interpreter->depth(), 0u);
}

TEST_F(Items, CallablesDoNothingWithoutAnInterpreter)
{
    scr::Script* script = insert("s", counting_text({"next_round"}));
    // Destroys the interpreter and the loader, so the fixture's interpreter pointer must not be
    // used any more. The script was loaded on insertion, which is why its static can still be read
    // below.
    root->erase(std::string_view("scr"));
    scr::reset_module_items();
    script->next_round();
    EXPECT_EQ(count(script, 0), 0);
}

} // namespace
