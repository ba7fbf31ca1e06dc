// CALL, CALL_LOCAL and CALL_ANY through the loader and the loop: argument passing, results,
// error texts and traceback call lines.

#include <gtest/gtest.h>

#include "calls/script_tree.hpp"
#include "com/reflection/execution_failure.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

// Dereferences the cast result without a check, so v must hold an int.
std::int32_t int_of(const ValuePtr& v) { return value_cast<ValueINT>(v)->value; }

// The fixture is built anew for each test, so scripts, native items and the traceback of one test
// are not seen by the next. Within a test they persist from call to call.
class Calls : public ::testing::Test, public ScriptTree {};

// An instruction's last element is its source position, and the letters tell where each operand
// lives: p parameter, l local, c constant, s static. A traceback starts with the failing position
// and its error, followed by one line for each call, innermost first. main gets no line, as it was
// entered from C++ and no instruction called it.
TEST_F(Calls, TracebacksShowTheCallLines)
{
    // step() at (3, 5) over a DIV_INT at (10, 2) that divides by zero.
    Script& local = script(
        "local",
        program(R"(["string","step"],["int",1],["int",0])", "",
                function("main", false, "", R"("int")", R"([["CALL_LOCAL","cl",0,0,[3,5]],["RET","",[4,1]]])") + "," +
                    function("step", true, R"("int")", "", R"([["DIV_INT","pcc",0,1,2,[10,2]],["RET","",[11,1]]])")));
    Arguments none;
    call(local, "main", none);
    EXPECT_EQ(traceback(), (std::vector<std::string>{"(10, 2): MATH ERROR: Zero division.", "(3, 5): step()"}));

    // door.open() at (7, 1), where the native fails.
    com::Folder& door = native_item("door");
    // A native function has no source position of its own. Its error is reported at the CALL that
    // ran it, which is why (7, 1) appears twice below.
    door.register_function(bind("open", []() { throw MathError("Stuck."); }));
    Script& caller =
        script("caller",
               program(R"(["string","open"])", "",
                       function("main", false, R"("item")", "", R"([["CALL","pcp",0,0,0,[7,1]],["RET","",[8,1]]])")));
    Arguments with_door{make_item_value(&door)};
    call(caller, "main", with_door);
    EXPECT_EQ(traceback(), (std::vector<std::string>{"(7, 1): MATH ERROR: Stuck.", "(7, 1): door.open()"}));
    // A failed run must also remove its frames, or later calls would start on top of the
    // leftovers.
    EXPECT_EQ(interpreter().depth(), 0u);
}

// CALL takes the instance, the function name, the result slot and then the arguments. A function
// that returns a value has its result slot as parameter 0, so main's own parameters start at index
// 1. "pcpc",1,0,0,1 therefore calls takes_float on the probe with the int constant 3, and the
// function must see 3.0.
TEST_F(Calls, ArgumentsAreCastCopiedOrSharedAndResultsReplaceTheSlot)
{
    com::Folder& probe = native_item("probe");
    float seen_float = 0;
    probe.register_function(bind("takes_float", [&](float f) { seen_float = f; }));
    probe.register_function(bind("bump", [](glm::vec3& v) { v.x += 100; }));
    probe.register_function(bind("grow", [](std::vector<ValuePtr> a) { return a; }));
    probe.register_function(bind(
        "append", [](ValuePtr array) { value_cast<ValueARRAY>(array)->value.push_back(make_value(std::int32_t{9})); }));
    probe.register_function(bind("answer", []() { return std::int32_t{42}; }));
    probe.register_function(bind("anything", [](ValuePtr) {}));

    // main(item probe, vec3 v, array a) -> int: passes an int to a float parameter, v by copy,
    // a shared, and returns the native's answer through operand 2 of CALL.
    Script& s = script(
        "s",
        program(
            R"(["string","takes_float"],["int",3],["string","bump"],["string","append"],["string","answer"],["string","anything"])",
            "",
            function("main", true, R"("int","item","vec3","array")", "",
                     R"([["CALL","pcpc",1,0,0,1,[1,1]],)"
                     R"(["CALL","pcpp",1,2,0,2,[2,1]],)"
                     R"(["CALL","pcpp",1,3,0,3,[3,1]],)"
                     R"(["CALL","pcpp",1,5,0,2,[4,1]],)"
                     R"(["CALL","pcp",1,4,0,[5,1]],)"
                     R"(["RET","",[6,1]]])")));
    // v, a and placeholder are kept outside args, so the test can still look at the original
    // objects once the call has changed or replaced what the slots hold.
    const ValuePtr v = make_value(glm::vec3(1, 2, 3));
    const ValuePtr a = std::make_shared<ValueARRAY>();
    const ValuePtr placeholder = make_value(std::int32_t{0});
    Arguments args{placeholder, make_item_value(&probe), v, a};
    call(s, "main", args);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty traceback.
    EXPECT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(seen_float, 3.0f);
    // bump adds 100 to its reference parameter. That change lands in the copy made for the call,
    // and x stays 1.
    EXPECT_EQ(value_cast<ValueVEC3>(v)->value.x, 1.0f) << "a vec3 is passed as a copy";
    EXPECT_EQ(value_cast<ValueARRAY>(a)->value.size(), 1u) << "an array is passed shared";
    // append pushes one element through the pointer it was given, and the caller's array must show
    // it.
    EXPECT_EQ(int_of(args[0]), 42);
    EXPECT_EQ(int_of(placeholder), 0) << "the result replaces the slot, not its former object";
}

TEST_F(Calls, ErrorTexts)
{
    com::Folder& probe = native_item("probe");
    probe.register_function(bind("pair", [](std::int32_t a, std::int32_t b) { return a + b; }));
    probe.register_function(bind("text", [](std::string) {}));
    probe.register_function(bind("size", []() { return std::int32_t{7}; }));
    // This function is built by hand because it contradicts itself: it says that it returns a
    // value but names no result type. The call must be refused for that reason.
    Function broken;
    broken.name = "broken";
    broken.returns = true;
    broken.call = [](Arguments&) {};
    probe.register_function(broken);

    struct Case {
        const char* code;
        const char* first_line;
    };
    // Constants: 0 "pair", 1 int 1, 2 vec2, 3 "text", 4 "missing", 5 item (null), 6 "size", 7 "reload", 8 int 5, 9
    // "broken", 10 "frobnicate"
    const std::string constants =
        R"(["string","pair"],["int",1],["vec2",[1,2]],["string","text"],["string","missing"],["item",0],["string","size"],["string","reload"],["int",5],["string","broken"],["string","frobnicate"])";
    // Argument counts include the result slot, so pair needs 3, while the "Param 0" in a message
    // is the first real argument. The row that passes the empty static has too few arguments as
    // well, yet it reports the null, so that check comes before the count. Texts are compared
    // letter for letter, including their spelling.
    const std::vector<Case> cases = {
        {R"(["CALL","pcll",0,0,0,0,[1,1]])",
         "(1, 1): TYPE ERROR: Function probe.pair() requires 3 arguments but 2 givven."},
        {R"(["CALL","pclccc",0,0,0,1,1,1,[1,2]])",
         "(1, 2): TYPE ERROR: Function probe.pair() requires 3 arguments but 4 givven."},
        {R"(["CALL","pclc",0,3,0,2,[1,3]])",
         "(1, 3): TYPE ERROR: When trying to call probe.text(). Param 0 expected to be string but vec2 found."},
        {R"(["CALL","pcls",0,0,0,0,[1,4]])", "(1, 4): NULL ERROR: When trying to call probe.pair(). Param 0 is none."},
        {R"(["CALL","pcl",0,4,0,[1,5]])", "(1, 5): TYPE ERROR: Item probe doesn't contain method called missing."},
        {R"(["CALL","ccl",5,0,0,[1,6]])", "(1, 6): NULL ERROR: Item is null."},
        {R"(["CALL_LOCAL","cl",4,0,[1,7]])", "(1, 7): TYPE ERROR: Script s doesn't contain method called missing."},
        {R"(["CALL_ANY","scl",0,10,0,[1,8]])", "(1, 8): NULL ERROR: The instance value is none"},
        {R"(["CALL_ANY","ccl",8,10,0,[1,9]])", "(1, 9): TYPE ERROR: int doesn't have method frobnicate."},
        {R"(["CALL","pcl",0,9,0,[2,1]])",
         "(2, 1): TYPE ERROR: Function probe.broken() returns a value but has no result type."},
        {R"(["CALL","ccl",8,0,0,[2,2]])", "(2, 2): TYPE ERROR: CALL: operand 0 is int but item was expected."},
        {R"(["CALL","pcl",0,1,0,[2,3]])",
         "(2, 3): TYPE ERROR: CALL expects a string constant as function name but int found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The case's instruction is followed by a RET, so the function is complete even though the
        // instruction is expected to fail. Static 0 is declared any and never set, which supplies
        // the empty operand for two of the cases.
        Script& s = script("s",
                           program(constants, R"("any")",
                                   function("main", false, R"("item")", R"("int")",
                                            std::string("[") + c.code + R"(,["RET","",[9,9]]])")));
        Arguments args{make_item_value(&probe)};
        call(s, "main", args);
        ASSERT_FALSE(traceback().empty());
        EXPECT_EQ(traceback().front(), c.first_line);
        // Each case creates a script named "s", so the old one is removed to free the name.
        root().erase(std::string_view("s"));
    }
}

// half has parameter 0 as its result slot and gets 1.5 in parameter 1. The error position is
// therefore (2, 1), inside half, and the CALL_LOCAL at (1, 1) shows up only as the call line. CALL
// would have tried to fit the argument to the parameter type first.
TEST_F(Calls, CallLocalPassesArgumentsUncheckedAndTheCalleeRefusesThem)
{
    // half(int) gets a float: CALL_LOCAL neither casts nor counts, the callee's DIV_INT refuses it.
    Script& s = script(
        "s",
        program(
            R"(["string","half"],["float",1.5],["int",2])", "",
            function("main", false, "", R"("int")", R"([["CALL_LOCAL","clc",0,0,1,[1,1]],["RET","",[1,2]]])") + "," +
                function("half", true, R"("int","int")", "", R"([["DIV_INT","ppc",0,1,2,[2,1]],["RET","",[2,2]]])")));
    Arguments none;
    call(s, "main", none);
    EXPECT_EQ(traceback(),
              (std::vector<std::string>{"(2, 1): TYPE ERROR: DIV_INT: operand 1 is float but int was expected.",
                                        "(1, 1): half()"}));
}

// A built-in method has no source position, so both lines carry that of the CALL_ANY. Its call
// line names the type, int, where a call on an item names the item.
TEST_F(Calls, ABuiltInMethodsCallLineNamesTheInstanceType)
{
    Script& s = script(
        "s",
        program(R"(["int",5],["string","size"])", "",
                function("main", false, "", R"("int")", R"([["CALL_ANY","ccl",0,1,0,[4,2]],["RET","",[5,1]]])")));
    Arguments none;
    call(s, "main", none);
    // An assertion rather than an expectation, so the test stops before indexing lines that are
    // not there.
    ASSERT_EQ(traceback().size(), 2u);
    EXPECT_EQ(traceback()[0], "(4, 2): TYPE ERROR: int doesn't have method size().");
    EXPECT_EQ(traceback()[1], "(4, 2): int.size()");
}

// main calls a native, which starts a second run in the same interpreter. The failure ends that
// inner run alone: its traceback has no lines from main, and main continues with ADD_INT, which
// stores 1 + 1 = 2 in its result slot.
TEST_F(Calls, AnInnerActivationsErrorIsLoggedAloneAndTheOuterGoesOn)
{
    com::Folder& probe = native_item("probe");
    // The native is bound before the script exists, so it captures this pointer by reference. It
    // must be set before main runs.
    Script* target = nullptr;
    std::vector<std::string> inner;
    probe.register_function(bind("fail_inside", [&]() {
        Arguments none;
        call(*target, "fails", none);
        // Copied while still inside the native, so that it records what the inner run logged,
        // whatever the outer run does later.
        inner = traceback();
    }));
    Script& s = script(
        "s",
        program(R"(["string","fail_inside"],["int",1],["int",0])", R"("int")",
                function("main", true, R"("int","item")", "",
                         R"([["CALL","pcp",1,0,0,[1,1]],["ADD_INT","pcc",0,1,1,[1,2]],["RET","",[1,3]]])") +
                    "," + function("fails", false, "", "", R"([["DIV_INT","scc",0,1,2,[9,9]],["RET","",[9,10]]])")));
    target = &s;
    Arguments args{make_value(std::int32_t{0}), make_item_value(&probe)};
    call(s, "main", args);
    EXPECT_EQ(inner, (std::vector<std::string>{"(9, 9): MATH ERROR: Zero division."}));
    EXPECT_EQ(int_of(args[0]), 2) << "the outer activation ran to its end";
}

// The two halves use separate functions of one script. main calls size through CALL_ANY, and since
// the instance is an item, the function registered on it runs and returns 7. The other uses
// CALL_LOCAL on reload, a name the script finds although the test does not define it, but which is
// native.
TEST_F(Calls, CallLocalOfANativeIsANativeErrorAndCallAnyOnAnItemUsesItsFunction)
{
    com::Folder& probe = native_item("probe");
    probe.register_function(bind("size", []() { return std::int32_t{7}; }));
    Script& s = script(
        "s",
        program(R"(["string","reload"],["string","size"])", "",
                function("main", true, R"("int","item")", R"("int")",
                         R"([["CALL_ANY","pcp",1,1,0,[1,1]],["RET","",[2,1]]])") +
                    "," +
                    function("native", false, "", R"("int")", R"([["CALL_LOCAL","cl",0,0,[3,1]],["RET","",[4,1]]])")));
    Arguments args{make_value(std::int32_t{0}), make_item_value(&probe)};
    call(s, "main", args);
    EXPECT_TRUE(traceback().empty());
    EXPECT_EQ(int_of(args[0]), 7);

    Arguments none;
    call(s, "native", none);
    ASSERT_FALSE(traceback().empty());
    // Only the start of the message is compared. The call line at the end still shows that reload
    // was entered as a call.
    EXPECT_EQ(traceback().front().rfind("(3, 1): NATIVE ERROR: ", 0), 0u) << traceback().front();
    EXPECT_EQ(traceback().back(), "(3, 1): reload()");
}

TEST_F(Calls, CallAnyOnAnItemTakesTheNameThroughItsOperandsDescriptor)
{
    // Constant 3 sits at the index the local holding the name has: an int, or a string naming
    // another function. Only the name the operand denotes may decide what runs.
    com::Folder& probe = native_item("probe");
    probe.register_function(bind("seven", []() { return std::int32_t{7}; }));
    probe.register_function(bind("decoy", []() { return std::int32_t{-1}; }));
    struct Case {
        const char* form;
        const char* constants;
        const char* code;
    };
    // In the last two cases local 3 holds "seven" and the name operand is local 3. Using that
    // index on the constants would find 5, which is no name, or "decoy", which would return -1
    // without any error. The third case is thus caught only by the result.
    const Case cases[] = {
        {"name in a constant", R"(["string","seven"],["int",0],["int",0],["int",5])",
         R"([["CALL_ANY","pcp",1,0,0,[1,1]],["RET","",[2,1]]])"},
        {"name in a local, an int constant at its index", R"(["string","seven"],["int",0],["int",0],["int",5])",
         R"([["COPY_VAL_STRING","lc",3,0,[1,1]],["CALL_ANY","plp",1,3,0,[1,2]],["RET","",[2,1]]])"},
        {"name in a local, a string constant at its index",
         R"(["string","seven"],["int",0],["int",0],["string","decoy"])",
         R"([["COPY_VAL_STRING","lc",3,0,[1,1]],["CALL_ANY","plp",1,3,0,[1,2]],["RET","",[2,1]]])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // c refers to an element of the array, so subtracting the array's start gives its index.
        // The scripts are named s0, s1 and s2 and can exist side by side.
        Script& s = script(std::string("s") + std::to_string(&c - cases),
                           program(c.constants, "",
                                   function("main", true, R"("int","item")", R"("int","int","int","string")", c.code)));
        Arguments args{make_value(std::int32_t{0}), make_item_value(&probe)};
        call(s, "main", args);
        EXPECT_TRUE(traceback().empty()) << (traceback().empty() ? "" : traceback().front());
        EXPECT_EQ(int_of(args[0]), 7);
    }
}

// main calls f on another script and hands it the probe, and f calls depth while both frames are
// active. The native can then look at the interpreter's frames from within the nested call.
TEST_F(Calls, AScriptCalleeRunsInTheSameLoopAfterItsStaticInit)
{
    com::Folder& probe = native_item("probe");
    std::size_t depth_seen = 0;
    std::size_t native_entries = 0;
    probe.register_function(bind("depth", [&]() {
        depth_seen = interpreter().depth();
        // Reset on each call, so that the count describes one look at the frames and does not add
        // up over several.
        native_entries = 0;
        for (const CallFrame& frame : interpreter().frames())
            native_entries += frame.entered_from_native ? 1 : 0;
    }));
    // The callee's statics are set by its own "__static_init__", which must have run first.
    const std::string callee_text =
        R"({"constants":[["int",40],["int",2],["string","depth"]],"static":["int"],"functions":[)"
        R"({"name":"__static_init__","returns":false,"params":[],"locals":[],"code":[[["ADD_INT","scc",0,0,1,[1,1]],["RET","",[1,2]]]]},)"
        R"({"name":"f","returns":true,"params":["int","item"],"locals":[],"code":[[["CALL","pcp",1,2,0,[2,1]],["ADD_INT","psc",0,0,1,[2,2]],["RET","",[2,3]]]]}]})";
    // The static becomes 40 + 2 = 42 in the callee's init function. f then adds 2 to it and
    // returns 44, a result it could not reach if the init had been skipped or had run afterwards.
    Script& callee = script("callee", callee_text);
    Script& s = script("s",
                       program(R"(["string","f"])", "",
                               function("main", true, R"("int","item","item")", "",
                                        R"([["CALL","pcpp",1,0,0,2,[1,1]],["RET","",[1,2]]])")));
    Arguments args{make_value(std::int32_t{0}), make_item_value(&callee), make_item_value(&probe)};
    call(s, "main", args);
    EXPECT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(int_of(args[0]), 44);
    // Two frames, main and f. The init function has already finished and left the stack by the
    // time depth is called.
    EXPECT_EQ(depth_seen, 2u);
    // Only main was entered from C++. A second native entry would mean that the call to f had
    // started a nested loop instead of pushing a frame onto the running one.
    EXPECT_EQ(native_entries, 1u);
}

} // namespace
} // namespace scr::testing
