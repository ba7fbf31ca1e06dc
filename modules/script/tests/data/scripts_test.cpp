// Bytecode texts through the real loader and interpreter: a function that uses every data
// family, and the tracebacks of their errors.

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/reflection/function.hpp"
#include "com/reflection/value.hpp"
#include "script/bytecode_loader.hpp"
#include "script/interpreter.hpp"
#include "script/module.hpp"
#include "script/script.hpp"

namespace {

using namespace com::Reflection;

// A tree with the interpreter and the loader (no log panel) and a folder for scripts.
class ScriptTree : public ::testing::Test {
protected:
    ScriptTree()
    {
        // root_ already exists here, because member initializers run before the constructor body.
        // It becomes the global root before anything is put into it.
        com::set_root(root_);
        auto* scr_folder = root_->push_back<com::Folder>(std::string("scr"));
        interpreter_ = scr_folder->push_back<scr::Interpreter>();
        scr_folder->push_back<scr::BytecodeLoader>();
        scr::reset_module_items();
        scripts_ = root_->push_back<com::Folder>(std::string("scripts"));
    }
    ~ScriptTree() override
    {
        // The items go while root_ is still the global root. The global pointer is then withdrawn
        // before the delete, so it never points to a freed folder.
        root_->clear();
        scr::reset_module_items();
        com::set_root(nullptr);
        delete root_;
    }

    // Builds a script named "s" and hands the raw pointer to scripts_; the fixture never deletes
    // it itself. The reference is good only while the script stays in the tree.
    scr::Script& load(const std::string& text)
    {
        auto* script = new scr::Script("s", text);
        scripts_->push_back(script);
        return *script;
    }

    // Empty after a clean run; otherwise the first line holds the position and the error.
    const std::vector<std::string>& traceback() const { return interpreter_->last_traceback(); }

    com::Folder* root_ = new com::Folder("root");
    com::Folder* scripts_ = nullptr;
    scr::Interpreter* interpreter_ = nullptr;
};

// In a descriptor, "c" picks a constant, "l" a local and "p" a parameter, and the operands are
// their indexes; the last pair is the position that a traceback prints. So NEW_VEC3 "lccc" 4, 1,
// 1, 1 fills local 4 with three times constant 1, which is 2.5. Indexes count from 0, so a
// constant added in the middle would shift the operands of all functions here.
const char* const every_family = R"({
  "constants": [["int", 3], ["float", 2.5], ["string", "a/b"], ["array", [["int", 104], ["int", 105]]],
                ["int", 0], ["int", 1], ["string", "k"], ["int", 10], ["bool", false], ["path", ["."]]],
  "static": [],
  "functions": [
    {"name": "__static_init__", "returns": false, "params": [], "locals": [], "code": [[["RET", "", [1, 1]]]]},
    {"name": "run", "returns": true, "params": ["array"],
     "locals": ["float", "string", "path", "array", "vec3", "float", "object", "any", "item", "bool", "any", "item"],
     "code": [[
       ["CAST_INT_FLOAT", "lc", 0, 0, [2, 1]],
       ["CAST_ARRAY_STRING", "lc", 1, 3, [3, 1]],
       ["CAST_STRING_PATH", "lc", 2, 2, [4, 1]],
       ["NEW_VEC3", "lccc", 4, 1, 1, 1, [5, 1]],
       ["SET_ELEMENT_VEC3", "lcl", 4, 4, 0, [6, 1]],
       ["GET_ELEMENT_VEC3", "llc", 5, 4, 5, [7, 1]],
       ["NEW_ARRAY_RANGE", "lcccc", 3, 4, 7, 5, 8, [8, 1]],
       ["NEW_OBJECT", "lcl", 6, 6, 3, [9, 1]],
       ["GET_ELEMENT_ANY", "llc", 7, 6, 6, [10, 1]],
       ["SELF", "l", 8, [11, 1]],
       ["CAST_ITEM_BOOL", "ll", 9, 8, [12, 1]],
       ["COPY_DEEP", "ll", 10, 3, [13, 1]],
       ["GET_ITEM", "lc", 11, 9, [14, 1]],
       ["NEW_ARRAY", "pllllllllll", 0, 0, 1, 2, 4, 5, 7, 9, 10, 3, 11, [15, 1]],
       ["RET", "", [16, 1]]
     ]]},
    {"name": "wrong_cast", "returns": false, "params": [], "locals": ["int"],
     "code": [[["CAST_ANY", "lc", 0, 2, [3, 7]], ["RET", "", [4, 1]]]]},
    {"name": "endless_range", "returns": false, "params": [], "locals": ["array"],
     "code": [[["NEW_ARRAY_RANGE", "lcccc", 0, 4, 7, 4, 8, [5, 2]], ["RET", "", [6, 1]]]]}
  ]
})";

TEST_F(ScriptTree, OneFunctionUsesEveryDataFamily)
{
    scr::Script& script = load(every_family);
    // Slot 0 is the function's "array" parameter. Its closing NEW_ARRAY writes to "p" 0, so the
    // result is read back from args[0] after the call.
    Arguments args{std::make_shared<ValueARRAY>()};
    invoke(script.functions(), "run", args);
    // The message is evaluated only on failure, when the traceback has a first line to show.
    ASSERT_TRUE(traceback().empty()) << traceback().front();

    const auto& result = static_cast<ValueARRAY&>(*args[0]).value;
    // One element for each of the ten locals that NEW_ARRAY lists, in the order 0, 1, 2, 4, 5, 7,
    // 9, 10, 3, 11. The indexes below follow that order and not the local numbers: result[8] is
    // local 3.
    ASSERT_EQ(result.size(), 10u);
    EXPECT_EQ(static_cast<ValueFLOAT&>(*result[0]).value, 3.0f);
    // The constant array holds 104 and 105, the character codes of "h" and "i".
    EXPECT_EQ(static_cast<ValueSTRING&>(*result[1]).value, "hi");
    EXPECT_EQ(static_cast<ValuePATH&>(*result[2]).value, (std::vector<std::string>{"a", "b"}));
    // Starts as 2.5 three times; SET_ELEMENT_VEC3 then writes local 0, the 3 cast to float, at
    // index 0.
    EXPECT_EQ(static_cast<ValueVEC3&>(*result[3]).value, glm::vec3(3.0f, 2.5f, 2.5f));
    EXPECT_EQ(static_cast<ValueFLOAT&>(*result[4]).value, 2.5f);
    // The member read back is the range itself (shared); the deep copy is a separate array.
    EXPECT_EQ(result[5].get(), result[8].get());
    EXPECT_NE(result[7].get(), result[8].get());
    EXPECT_TRUE(result[7]->equals(result[8]));
    // From 0 to 10 in steps of 1 with the flag false gives ten elements, so the end is left out.
    EXPECT_EQ(static_cast<ValueARRAY&>(*result[8]).value.size(), 10u);
    EXPECT_TRUE(static_cast<ValueBOOL&>(*result[6]).value);
    // The path ["."] leads to the folder that holds the script, not to the script itself.
    EXPECT_EQ(static_cast<ValueITEM&>(*result[9]).item(), scripts_);
}

TEST_F(ScriptTree, ErrorsEndAsTracebacks)
{
    scr::Script& script = load(every_family);
    struct Case {
        const char* function;
        const char* line;
    };
    for (const Case& row : {Case{"wrong_cast", "(3, 7): TYPE ERROR: Can't cast from string to int."},
                            Case{"endless_range", "(5, 2): MATH ERROR: Range step must be above 0, got 0."}}) {
        Arguments args;
        invoke(script.functions(), row.function, args);
        // Must be an ASSERT, as front() on an empty traceback would be undefined.
        ASSERT_FALSE(traceback().empty()) << row.function;
        EXPECT_EQ(traceback().front(), row.line);
        // The error has to unwind the call completely, or the next row would start at a wrong
        // depth.
        EXPECT_EQ(interpreter_->depth(), 0u);
    }
}

// An array made to hold itself can't be deep-copied: a script error, and the run goes on.
// The script cannot make the cycle: the element write that would is refused.
TEST_F(ScriptTree, AStaticThatWouldHoldItselfIsAScriptError)
{
    // Here "s" picks a static. NEW_ARRAY makes static 0 the array [0], then SET_ELEMENT_ARRAY
    // tries to store static 0 in its own element 0. That ends the run at (3, 1), so the COPY_DEEP
    // at (4, 3) isn't reached.
    scr::Script& script = load(R"({
      "constants": [["int", 0]],
      "static": ["array"],
      "functions": [
        {"name": "__static_init__", "returns": false, "params": [], "locals": [], "code": [[["RET", "", [1, 1]]]]},
        {"name": "cycle", "returns": false, "params": [], "locals": ["any"], "code": [[
          ["NEW_ARRAY", "sc", 0, 0, [2, 1]],
          ["SET_ELEMENT_ARRAY", "scs", 0, 0, 0, [3, 1]],
          ["COPY_DEEP", "ls", 0, 0, [4, 3]],
          ["RET", "", [5, 1]]]]}
      ]
    })");
    Arguments args;
    invoke(script.functions(), "cycle", args);
    ASSERT_FALSE(traceback().empty());
    EXPECT_EQ(traceback().front(), "(3, 1): RECURSION ERROR: Cannot put a container into itself.");
    auto& refused = static_cast<ValueARRAY&>(*script.statics()[0]);
    // The refused write left the array as it was: one element, which is not the array itself.
    ASSERT_EQ(refused.value.size(), 1u);
    EXPECT_NE(refused.value[0].get(), &refused);
}

} // namespace
