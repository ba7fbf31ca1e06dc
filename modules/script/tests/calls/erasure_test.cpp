// A script cannot pull the interpreter out from under itself: erasing, clearing or taking out
// the interpreter or a folder above it while it runs is refused with an error, and the tree
// and the interpreter are left as they were, on the flat loop and on the handlers alike.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "calls/script_tree.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

class Erasure : public ::testing::TestWithParam<bool>, public ScriptTree {
protected:
    void SetUp() override { interpreter().set_flat_forms(GetParam()); }
};

struct Case {
    const char* name;
    // The path of the item whose function is called, and the call with its arguments.
    const char* path;
    const char* function;
    const char* argument;
};

// main(): item = GET_ITEM path; item.function(argument); then more work on the script's own
// static, which must run only when the call was refused and the loop went on safely.
std::string erasing_program(const Case& c)
{
    const bool with_argument = c.argument[0] != '\0';
    const std::string constants =
        fmt::format(R"(["path",{}],["string","{}"],["string","{}"],["int",1])", c.path, c.function, c.argument);
    // CALL operands: the item, the name, the result slot, then the arguments.
    const std::string call = with_argument ? R"(["CALL","lclc",0,1,1,2,[2,1]],)" : R"(["CALL","lcl",0,1,1,[2,1]],)";
    const std::string code =
        std::string(R"([["GET_ITEM","lc",0,0,[1,1]],)") + call + R"(["ADD_INT","ssc",0,0,3,[3,1]],["RET","",[4,1]]])";
    return program(constants, R"("int")", function("main", false, "", R"("item","any")", code));
}

TEST_P(Erasure, TheRunningInterpreterAndFoldersAboveItStay)
{
    const Case cases[] = {
        {"root erases scr", R"([""])", "erase", "scr"},
        {"root clears", R"([""])", "clear", ""},
        {"scr erases the interpreter", R"(["","scr"])", "erase", "interpreter.lib"},
        {"scr clears", R"(["","scr"])", "clear", ""},
        {"root takes scr out", R"([""])", "extract", "scr"},
        {"scr takes the interpreter out", R"(["","scr"])", "extract", "interpreter.lib"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script& s = script(fmt::format("s{}", ++run), erasing_program(c));
        interpreter().clear_last_traceback();
        Arguments none;
        call(s, "main", none);
        ASSERT_EQ(traceback().size(), 2u);
        EXPECT_NE(
            traceback()[0].find("(2, 1): NATIVE ERROR: Item 'interpreter.lib' is in use and cannot leave the tree now"),
            std::string::npos)
            << traceback()[0];
        EXPECT_EQ(interpreter().depth(), 0u);
        auto* scr = root().find<com::Folder>("scr");
        ASSERT_NE(scr, nullptr);
        EXPECT_EQ(scr->find("interpreter.lib"), &interpreter());
        EXPECT_NE(scr->find("bytecode_loader.lib"), nullptr);
        EXPECT_EQ(root().find(fmt::format("s{}", run)), &s);
        // The instruction after the refused call never ran.
        EXPECT_EQ(value_cast<ValueINT>(s.statics()[0])->value, 0);
    }
    // Between activations nothing is held: the same tree may lose its scripts and folders.
    root().erase("s1");
    EXPECT_EQ(root().find("s1"), nullptr);
}

// A script may still erase itself or other items: only the loop's own interpreter is kept.
TEST_P(Erasure, OtherItemsGoAsBefore)
{
    root().push_back<com::Folder>("victim")->push_back<com::Folder>("inner");
    Script& s = script("s", erasing_program({"erase victim", R"([""])", "erase", "victim"}));
    Arguments none;
    call(s, "main", none);
    EXPECT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(root().find("victim"), nullptr);
    EXPECT_EQ(value_cast<ValueINT>(s.statics()[0])->value, 1);
}

// A script taken out of the tree lives on in the values that hold it; an element write that
// drops the last of them destroys it, and the next instruction, a call of its own function,
// ends with the error instead of reading the destroyed script.
TEST_P(Erasure, AScriptWhoseLastHolderAnElementWriteDropsEndsAtTheNextInstruction)
{
    const std::string constants =
        R"(["path",[""]],["string","extract"],["string","s"],["int",0],["int",7],["string","one"])";
    // main: root = GET_ITEM; held = root.extract("s"); list = [held]; held = 0; n = 7;
    // list[0] = n (the last holder goes); n = one(); then more work that must not run.
    const std::string main_code = R"([["GET_ITEM","lc",0,0,[1,1]],["CALL","lclc",0,1,1,2,[2,1]],)"
                                  R"(["NEW_ARRAY","ll",2,1,[3,1]],["COPY_REF","lc",1,3,[4,1]],)"
                                  R"(["COPY_VAL_INT","lc",3,4,[5,1]],["SET_ELEMENT_ARRAY","lcl",2,3,3,[6,1]],)"
                                  R"(["CALL_LOCAL","cl",5,3,[7,1]],["ADD_INT","llc",3,3,4,[8,1]],["RET","",[9,1]]])";
    const std::string one_code = R"([["COPY_VAL_INT","pc",0,4,[11,1]],["RET","",[12,1]]])";
    script("s",
           program(constants, "",
                   function("main", false, "", R"("item","any","any","int")", main_code) + "," +
                       function("one", true, R"("int")", "", one_code)));
    Arguments none;
    call(*root().find("s"), "main", none);
    EXPECT_EQ(root().find("s"), nullptr);
    ASSERT_FALSE(traceback().empty());
    EXPECT_EQ(traceback()[0], "(7, 1): ERROR: The script of this function was destroyed while it ran");
    EXPECT_EQ(interpreter().depth(), 0u);
}

// The same when a called function's local held the last of them: the return drops it, and the
// caller ends at its next instruction.
TEST_P(Erasure, AScriptWhoseLastHolderACalleesLocalWasEndsWhenTheCalleeReturns)
{
    const std::string constants = R"(["path",[""]],["string","extract"],["string","s"],["int",1],["string","take"])";
    // take: root = GET_ITEM; held = root.extract("s"); main: n = take(); counted += 1.
    const std::string take_code = R"([["GET_ITEM","lc",0,0,[1,1]],["CALL","lclc",0,1,1,2,[2,1]],)"
                                  R"(["COPY_VAL_INT","pc",0,3,[3,1]],["RET","",[4,1]]])";
    const std::string main_code =
        R"([["CALL_LOCAL","cl",4,0,[11,1]],["ADD_INT","ssc",0,0,3,[12,1]],["RET","",[13,1]]])";
    Script& s = script("s",
                       program(constants, R"("int")",
                               function("take", true, R"("int")", R"("item","any")", take_code) + "," +
                                   function("main", false, "", R"("int")", main_code)));
    const std::shared_ptr<Program> kept = s.program();
    Arguments none;
    call(s, "main", none);
    EXPECT_EQ(root().find("s"), nullptr);
    ASSERT_FALSE(traceback().empty());
    EXPECT_EQ(traceback()[0], "(12, 1): ERROR: The script of this function was destroyed while it ran");
    EXPECT_EQ(value_cast<ValueINT>(kept->statics[0])->value, 0) << "the instruction after the call never ran";
    EXPECT_EQ(interpreter().depth(), 0u);
}

INSTANTIATE_TEST_SUITE_P(FlatAndHandlers, Erasure, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "flat" : "handlers"; });

} // namespace
} // namespace scr::testing
