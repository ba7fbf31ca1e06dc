// Where the loop's own form has edges of its own: unboxed locals next to shared objects, results
// written into slots that others hold or into unboxed locals, a callee found once and then
// reloaded, a frame stack that grows under a native call, and the int forms whose handlers raise
// errors of their own. Every case runs with the flat form and with every instruction
// through its handler, and both must give the same.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "calls/script_tree.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

std::int32_t int_of(const ValuePtr& v) { return value_cast<ValueINT>(v)->value; }

// Moves code written on line 1 to `line`: the traceback a call leaves stays until the next
// error, so each failing case names a line of its own.
std::string on_line(std::string code, int line)
{
    const std::string from = "[1,";
    const std::string to = fmt::format("[{},", line);
    for (std::size_t at = code.find(from); at != std::string::npos; at = code.find(from, at + to.size()))
        code.replace(at, from.size(), to);
    return code;
}

// A CALL at (1, 3) whose result lands in l2 or l1, and what main returns after it.
struct ResultCase {
    const char* call;
    std::int32_t expected;
    const char* failure; // what the traceback's first line holds after the line, or null
};

// main's code around a CALL at (1, 3) whose result lands in l2 (int) or l1 (bool): it returns
// p0 = l2 + l0 + (l1 ? 1 : 0), with l0 = 5 and l1 = true set before the call.
std::string around_result_call(const char* call)
{
    return R"([["ADD_INT","lcc",0,1,0,[1,1]],["COPY_VAL_BOOL","lc",1,2,[1,2]],)" +
        std::string(call).insert(std::string(call).size() - 1, ",[1,3]") +
        R"(,["CAST_BOOL_INT","ll",3,1,[1,4]],["ADD_INT","pll",0,2,0,[1,5]],)"
        R"(["ADD_INT","ppl",0,0,3,[1,6]],["RET","",[1,7]]])";
}

class FlatForm : public ::testing::TestWithParam<bool>, public ScriptTree {
protected:
    FlatForm() { interpreter().set_flat_forms(GetParam()); }

    // Whether a case's call ran through: false when it failed, having checked that it failed with
    // `failure` right after `line` (a case that expects no failure fails the test then).
    bool ran_clean(int line, const char* failure)
    {
        if (!failure) {
            EXPECT_TRUE(traceback().empty()) << traceback().front();
            return traceback().empty();
        }
        EXPECT_FALSE(traceback().empty());
        if (!traceback().empty()) {
            EXPECT_EQ(traceback().front().rfind(fmt::format("({}, {}", line, failure), 0), 0u) << traceback().front();
        }
        return false;
    }
};

TEST_P(FlatForm, AnInPlaceWriteReachesEveryHolderOfTheObject)
{
    // l0 is shared with s0 by COPY_REF, so ADD_INT's in-place write shows through s0; l1 is
    // only ever an int operand, so it may live unboxed, and reaches s1 through an int sum.
    Script& s = script("s",
                       program(R"(["int",1],["int",5],["int",0])", R"("int","int")",
                               function("main", false, "", R"("int","int")",
                                        R"([["COPY_REF","sl",0,0,[1,1]],["ADD_INT","llc",0,0,0,[1,2]],)"
                                        R"(["ADD_INT","lcc",1,1,1,[1,3]],["ADD_INT","llc",1,1,0,[1,4]],)"
                                        R"(["ADD_INT","slc",1,1,2,[1,5]],["RET","",[1,6]]])")));
    Arguments none;
    call(s, "main", none);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(int_of(s.statics()[0]), 1);
    EXPECT_EQ(int_of(s.statics()[1]), 11);
}

TEST_P(FlatForm, AResultReplacesASharedSlotAndFillsAnUnsharedOne)
{
    // main: l0 = one(); s0 shares l0's object; l0 = two(): s0 keeps 1. Then l1 = two() twice:
    // l1 ends as 2 whichever object holds it.
    const std::string one =
        function("one", true, R"("int")", "", R"([["ADD_INT","pcc",0,1,0,[5,1]],["RET","",[5,2]]])");
    const std::string two =
        function("two", true, R"("int")", "", R"([["ADD_INT","pcc",0,4,0,[6,1]],["RET","",[6,2]]])");
    Script& s = script("s",
                       program(R"(["int",0],["int",1],["string","one"],["string","two"],["int",2])", R"("int","int")",
                               function("main", false, "", R"("int","int")",
                                        R"([["CALL_LOCAL","cl",2,0,[1,1]],["COPY_REF","sl",0,0,[1,2]],)"
                                        R"(["CALL_LOCAL","cl",3,0,[1,3]],["CALL_LOCAL","cl",3,1,[1,4]],)"
                                        R"(["CALL_LOCAL","cl",3,1,[1,5]],["COPY_REF","sl",1,1,[1,6]],)"
                                        R"(["RET","",[1,7]]])") +
                                   "," + one + "," + two));
    Arguments none;
    call(s, "main", none);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(int_of(s.statics()[0]), 1) << "the shared object was replaced, not overwritten";
    EXPECT_EQ(int_of(s.statics()[1]), 2);
}

TEST_P(FlatForm, ARetWithOperandsStillReturnsTheUnboxedResult)
{
    // RET ignores its operands and reads the result itself, which "three" only ever writes
    // with an int sum.
    Script& s = script(
        "s",
        program(R"(["int",3],["int",0],["string","three"])", "",
                function("main", true, R"("int")", "", R"([["CALL_LOCAL","cp",2,0,[1,1]],["RET","",[1,2]]])") + "," +
                    function("three", true, R"("int")", R"("int")",
                             R"([["ADD_INT","pcc",0,0,1,[2,1]],["RET","l",0,[2,2]]])")));
    Arguments result{make_value(std::int32_t{0})};
    call(s, "main", result);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(int_of(result[0]), 3);
}

TEST_P(FlatForm, ACalleeReloadedBetweenTwoCallsIsTheNewOne)
{
    // main keeps running its first load; CALL_LOCAL finds "helper" in the script as it is now.
    const auto text = [](int answer) {
        return program(
            R"(["string","helper"],["int",)" + std::to_string(answer) + R"(],["int",0])", "",
            function("main", true, R"("int")", "", R"([["CALL_LOCAL","cp",0,0,[1,1]],["RET","",[1,2]]])") + "," +
                function("helper", true, R"("int")", "", R"([["ADD_INT","pcc",0,1,2,[2,1]],["RET","",[2,2]]])"));
    };
    Script& s = script("s", text(1));
    const Function first_main = s.functions().at("main");
    Arguments result{make_value(std::int32_t{0})};
    first_main.call(result);
    EXPECT_EQ(int_of(result[0]), 1);

    s.set_json(text(2));
    s.reload();
    first_main.call(result);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(int_of(result[0]), 2);
}

TEST_P(FlatForm, ACalleeReloadedWithAnotherParameterTypeIsCalledAsTheNewOneExpects)
{
    // The same CALL_LOCAL passes the int local l0 first to an int parameter, then, once the
    // callee is reloaded, to a bool one: the second call must see the new callee's types, so
    // CAST_BOOL_INT refuses the int as its handler does.
    const auto text = [](const char* type, const char* body) {
        return program(
            R"(["string","helper"],["int",1],["int",0])", "",
            function("main", true, R"("int")", R"("int")",
                     R"([["ADD_INT","lcc",0,1,2,[1,1]],["CALL_LOCAL","cpl",0,0,0,[1,2]],["RET","",[1,3]]])") +
                "," + function("helper", true, std::string(R"("int",")") + type + R"(")", "", body));
    };
    Script& s = script("s", text("int", R"([["ADD_INT","ppp",0,1,1,[2,1]],["RET","",[2,2]]])"));
    const Function first_main = s.functions().at("main");
    Arguments result{make_value(std::int32_t{0})};
    first_main.call(result);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(int_of(result[0]), 2);

    s.set_json(text("bool", R"([["CAST_BOOL_INT","pp",0,1,[3,1]],["RET","",[3,2]]])"));
    s.reload();
    first_main.call(result);
    ASSERT_FALSE(traceback().empty()) << "an int passed to a bool parameter";
    EXPECT_EQ(traceback().front().rfind("(3, 1): TYPE ERROR", 0), 0u) << traceback().front();
}

TEST_P(FlatForm, TheStackGrowsWhileANativeCallIsOnIt)
{
    // main(n) = probe.deep(fib(n)), where deep(k) enters fib(k) from the native: its recursion
    // grows the stack over the frames of the native call and of main.
    com::Folder& probe = native_item("probe");
    Script* target = nullptr;
    probe.register_function(bind("deep", [&](std::int32_t n) {
        Arguments args{make_value(std::int32_t{0}), make_value(n)};
        call(*target, "fib", args);
        return int_of(args[0]);
    }));
    const std::string fib = function("fib", true, R"("int","int")", R"("bool","int","int","int")",
                                     R"([["LT_INT","lpc",0,1,2,[1,1]],["BRANCH","lbb",0,2,1,[1,2]]],)"
                                     R"([["ADD_INT","ppc",0,1,0,[1,3]],["RET","",[1,4]]],)"
                                     R"([["SUB_INT","lpc",3,1,1,[2,1]],["CALL_LOCAL","cll",3,1,3,[2,2]],)"
                                     R"(["SUB_INT","lpc",3,1,2,[2,3]],["CALL_LOCAL","cll",3,2,3,[2,4]],)"
                                     R"(["ADD_INT","pll",0,1,2,[2,5]],["RET","",[2,6]]])");
    Script& s = script("s",
                       program(R"(["int",0],["int",1],["int",2],["string","fib"],["string","deep"])", "",
                               fib + "," +
                                   function("main", true, R"("int","int","item")", R"("int")",
                                            R"([["CALL_LOCAL","clp",3,0,1,[3,1]],["CALL","pcpl",2,4,0,0,[3,2]],)"
                                            R"(["RET","",[3,3]]])")));
    target = &s;
    Arguments args{make_value(std::int32_t{0}), make_value(std::int32_t{6}), make_item_value(&probe)};
    call(s, "main", args);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(int_of(args[0]), 21) << "fib(fib(6)) = fib(8)";
}

struct IntCase {
    const char* opcode;
    std::int32_t a;
    std::int32_t b;
    std::int32_t expected; // a bool result as 0 or 1
};

TEST_P(FlatForm, DivisionBitsAndEqualityOfUnboxedIntsGiveTheirHandlersResults)
{
    // l0 and l1 are only ever int operands, so they live unboxed; l2 takes the result, then the
    // sum reaches p0 (a bool result goes through CAST_BOOL_INT, which names l2 and boxes it).
    const IntCase cases[] = {
        {"DIV_INT", 7, -2, -3},
        {"DIV_INT", -2147483647 - 1, -1, -2147483647 - 1},
        {"MOD_INT", -7, 3, -1},
        {"MOD_INT", 5, -1, 0},
        {"BIT_AND_INT", 12, 10, 8},
        {"BIT_OR_INT", 12, 10, 14},
        {"BIT_XOR_INT", 12, 10, 6},
        {"BIT_SHIFT_LEFT_INT", 3, 33, 6},
        {"BIT_SHIFT_RIGHT_INT", -8, 1, -4},
        {"EQ_INT", 4, 4, 1},
        {"EQ_INT", 4, 5, 0},
        {"NE_INT", 4, 5, 1},
        {"NE_INT", -1, -1, 0},
    };
    int made = 0;
    for (const IntCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.opcode, c.a, c.b));
        const std::string op = c.opcode;
        const bool gives_bool = op == "EQ_INT" || op == "NE_INT";
        const std::string result_local = gives_bool ? "bool" : "int";
        const std::string read_result =
            gives_bool ? R"(["CAST_BOOL_INT","pl",0,2,[1,4]],)" : R"(["ADD_INT","plc",0,2,2,[1,4]],)";
        Script& s = script(
            fmt::format("case{}", made++),
            program(R"(["int",)" + std::to_string(c.a) + R"(],["int",)" + std::to_string(c.b) + R"(],["int",0])", "",
                    function("main", true, R"("int")", R"("int","int",")" + result_local + R"(")",
                             R"([["ADD_INT","lcc",0,0,2,[1,1]],["ADD_INT","lcc",1,1,2,[1,2]],[")" + op +
                                 R"(","lll",2,0,1,[1,3]],)" + read_result + R"(["RET","",[1,5]]])")));
        Arguments result{make_value(std::int32_t{0})};
        call(s, "main", result);
        ASSERT_TRUE(traceback().empty()) << traceback().front();
        EXPECT_EQ(int_of(result[0]), c.expected);
    }
}

TEST_P(FlatForm, CopiesCastsAndNegationsOfUnboxedScalarsGiveTheirHandlersResults)
{
    // l0 = a and l1 = (0 < a) live unboxed; the operation writes l2 (int) or l3 (bool) from the
    // named source (l0, l1 or the constant a), and p0 gets the result as an int.
    struct Case {
        const char* opcode;
        const char* source; // "l0", "l1" or "ca"
        bool int_result;
        std::int32_t a;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"COPY_VAL_INT", "l0", true, 7, 7},
        {"COPY_VAL_BOOL", "l1", false, 7, 1},
        {"CAST_INT_BOOL", "l0", false, -3, 1},
        {"CAST_INT_BOOL", "l0", false, 0, 0},
        {"CAST_BOOL_INT", "l1", true, 5, 1},
        {"CAST_BOOL_INT", "l1", true, -5, 0},
        {"NOT", "l1", false, 5, 0},
        {"NOT", "l1", false, -5, 1},
        {"BIT_NOT_INT", "l0", true, 5, -6},
        {"BIT_NOT_INT", "ca", true, -1, 0},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {}", c.opcode, c.source, c.a));
        const std::string source = std::string(c.source) == "ca" ? R"("lc",)" : std::string(R"("ll",)");
        const int source_index = std::string(c.source) == "l1" ? 1 : (std::string(c.source) == "ca" ? 1 : 0);
        const int destination = c.int_result ? 2 : 3;
        const std::string read_result =
            c.int_result ? R"(["ADD_INT","plc",0,2,0,[1,4]])" : R"(["CAST_BOOL_INT","pl",0,3,[1,4]])";
        Script& s =
            script(fmt::format("unary{}", made++),
                   program(fmt::format(R"(["int",0],["int",{}])", c.a), "",
                           function("main", true, R"("int")", R"("int","bool","int","bool")",
                                    fmt::format(R"([["ADD_INT","lcc",0,1,0,[1,1]],["LT_INT","lcc",1,0,1,[1,2]],)"
                                                R"(["{}",{}{},{},[1,3]],{},["RET","",[1,5]]])",
                                                c.opcode, source, destination, source_index, read_result))));
        Arguments result{make_value(std::int32_t{0})};
        call(s, "main", result);
        ASSERT_TRUE(traceback().empty()) << traceback().front();
        EXPECT_EQ(int_of(result[0]), c.expected);
    }
}

TEST_P(FlatForm, AndAndOrOfUnboxedBoolsReadTheRightOperandOnlyWhereTheHandlersDo)
{
    // l0 = (0 < a) and l1 = (0 < b) live unboxed; the right operand is l1, or s0, an int: the
    // handler reads it only when the left does not decide, and then refuses it.
    struct Case {
        const char* opcode;
        std::int32_t a;
        std::int32_t b;
        bool right_is_int_static;
        std::int32_t expected; // -1: refused
    };
    // The refused cases come last: a call leaves its traceback until the next error.
    const Case cases[] = {
        {"AND", 1, 1, false, 1}, {"AND", 1, -1, false, 0}, {"AND", -1, 1, false, 0}, {"OR", -1, -1, false, 0},
        {"OR", -1, 1, false, 1}, {"OR", 1, -1, false, 1},  {"AND", -1, 0, true, 0},  {"OR", 1, 0, true, 1},
        {"AND", 1, 0, true, -1}, {"OR", -1, 0, true, -1},
    };
    int line = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} {} {}", c.opcode, c.a, c.b, c.right_is_int_static));
        ++line;
        Script& s = script(
            fmt::format("logic{}", line),
            program(fmt::format(R"(["int",0],["int",{}],["int",{}])", c.a, c.b), R"("int")",
                    function(
                        "main", true, R"("int")", R"("bool","bool","bool")",
                        on_line(fmt::format(R"([["LT_INT","lcc",0,0,1,[1,1]],["LT_INT","lcc",1,0,2,[1,2]],)"
                                            R"(["{}","ll{}",2,0,{},[1,3]],["CAST_BOOL_INT","pl",0,2,[1,4]],)"
                                            R"(["RET","",[1,5]]])",
                                            c.opcode, c.right_is_int_static ? "s" : "l", c.right_is_int_static ? 0 : 1),
                                line))));
        Arguments result{make_value(std::int32_t{0})};
        call(s, "main", result);
        if (c.expected < 0) {
            ASSERT_FALSE(traceback().empty());
            EXPECT_EQ(traceback().front().rfind(fmt::format("({}, 3): TYPE ERROR", line), 0), 0u)
                << traceback().front();
            continue;
        }
        ASSERT_TRUE(traceback().empty()) << traceback().front();
        EXPECT_EQ(int_of(result[0]), c.expected);
    }
}

TEST_P(FlatForm, AZeroDivisorOfUnboxedIntsRaisesTheHandlersError)
{
    int line = 10;
    for (const char* op : {"DIV_INT", "MOD_INT"}) {
        SCOPED_TRACE(op);
        ++line;
        Script& s =
            script(std::string("s") + op,
                   program(R"(["int",9],["int",0])", "",
                           function("main", true, R"("int")", R"("int","int")",
                                    on_line(R"([["ADD_INT","lcc",0,0,1,[1,1]],["ADD_INT","lcc",1,1,1,[1,2]],[")" +
                                                std::string(op) + R"(","pll",0,0,1,[1,3]],["RET","",[1,4]]])",
                                            line))));
        Arguments result{make_value(std::int32_t{0})};
        call(s, "main", result);
        ASSERT_FALSE(traceback().empty());
        EXPECT_EQ(traceback().front(), fmt::format("({}, 3): MATH ERROR: Zero division.", line));
    }
}

TEST_P(FlatForm, CallResultsReachUnboxedLocalsAndAnotherTypeFailsWhereTheHandlersFail)
{
    // twice(x) = x + x lands in l0, an int local only int instructions name; flag() gives a
    // bool, from an unboxed result or through a handler, which the int local can't hold: the
    // ADD_INT after it fails as it does when every instruction runs through its handler.
    const std::string twice =
        function("twice", true, R"("int","int")", "", R"([["ADD_INT","ppp",0,1,1,[5,1]],["RET","",[5,2]]])");
    const std::string flag =
        function("flag", true, R"("bool")", "", R"([["LT_INT","pcc",0,0,1,[6,1]],["RET","",[6,2]]])");
    const std::string cast_flag =
        function("cast_flag", true, R"("bool")", "", R"([["CAST_INT_BOOL","pc",0,1,[7,1]],["RET","",[7,2]]])");
    const std::string constants = R"(["int",1],["int",2],["string","twice"],["string","flag"],["string","cast_flag"])";
    const auto main_calling = [&](const char* callee) {
        return function(
            "main", true, R"("int")", R"("int")",
            std::string(R"([["CALL_LOCAL","clc",)") + callee +
                R"(,0,1,[1,1]],["ADD_INT","llc",0,0,0,[1,2]],["ADD_INT","plc",0,0,0,[1,3]],["RET","",[1,4]]])");
    };
    const std::string callees = "," + twice + "," + flag + "," + cast_flag;

    Script& fits = script("fits", program(constants, "", main_calling("2") + callees));
    Arguments result{make_value(std::int32_t{0})};
    call(fits, "main", result);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    EXPECT_EQ(int_of(result[0]), 6) << "twice(2) + 1 + 1";

    int line = 10;
    for (const char* callee : {"3", "4"}) {
        SCOPED_TRACE(callee);
        ++line;
        Script& odd =
            script(std::string("odd") + callee, program(constants, "", on_line(main_calling(callee), line) + callees));
        Arguments none{make_value(std::int32_t{0})};
        call(odd, "main", none);
        ASSERT_FALSE(traceback().empty()) << "a bool in an int local is refused by the next int instruction";
        EXPECT_EQ(traceback().front().rfind(fmt::format("({}, 2): TYPE ERROR", line), 0), 0u) << traceback().front();
    }
}

TEST_P(FlatForm, ElementReadsAndWritesOfUnboxedLocalsKeepTheSharingRule)
{
    // l1 is read from a[0], raised by 10 and written to a[1]; l2's object is pushed as a[2],
    // so writing l1 to a[2] replaces the element and l2 keeps 3. o.k is read, doubled and
    // written back. s0 takes the array, s1 what l2 holds, s2 the object.
    Script& s = script("s",
                       program(R"(["int",0],["int",5],["int",7],["int",10],["int",1],["int",2],["int",3],)"
                               R"(["string","k"],["object",{"k":["int",4]}])",
                               R"("array","int","object")",
                               function("main", false, "", R"("array","int","int","object","int")",
                                        R"([["NEW_ARRAY","lcc",0,1,2,[1,1]],["GET_ELEMENT_ARRAY","llc",1,0,0,[1,2]],)"
                                        R"(["ADD_INT","llc",1,1,3,[1,3]],["SET_ELEMENT_ARRAY","lcl",0,4,1,[1,4]],)"
                                        R"(["ADD_INT","lcc",2,6,0,[1,5]],["PUSH","ll",0,2,[1,6]],)"
                                        R"(["SET_ELEMENT_ARRAY","lcl",0,5,1,[1,7]],["COPY_REF","sl",0,0,[1,8]],)"
                                        R"(["ADD_INT","slc",1,2,0,[1,9]],["COPY_VAL_ANY","lc",3,8,[1,10]],)"
                                        R"(["GET_ELEMENT_OBJECT","llc",4,3,7,[1,11]],["ADD_INT","lll",4,4,4,[1,12]],)"
                                        R"(["SET_ELEMENT_OBJECT","lcl",3,7,4,[1,13]],["COPY_REF","sl",2,3,[1,14]],)"
                                        R"(["RET","",[1,15]]])")));
    Arguments none;
    call(s, "main", none);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    const auto& elements = value_cast<ValueARRAY>(s.statics()[0])->value;
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(int_of(elements[0]), 5);
    EXPECT_EQ(int_of(elements[1]), 15);
    EXPECT_EQ(int_of(elements[2]), 15);
    EXPECT_EQ(int_of(s.statics()[1]), 3) << "the pushed object was replaced, not overwritten";
    EXPECT_EQ(int_of(value_cast<ValueOBJECT>(s.statics()[2])->value.at("k")), 8);
}

TEST_P(FlatForm, ElementReadsTheLoopLeavesFailAsTheHandlersDo)
{
    // Each reads into l0, an int local only int instructions name besides the read, then adds
    // to it: a float element lands in l0 and the ADD_INT refuses it; a missing member and an
    // index past the end fail at the read.
    struct Case {
        const char* read;
        const char* failure; // at column 2 (the read) or 3 (the ADD_INT)
    };
    const Case cases[] = {
        {R"(["GET_ELEMENT_ARRAY","llc",0,1,0,[1,2]])", "3): TYPE ERROR"},
        {R"(["GET_ELEMENT_ARRAY","llc",0,1,2,[1,2]])", "2): INDEX ERROR"},
        {R"(["GET_ELEMENT_OBJECT","llc",0,2,3,[1,2]])", "2): INDEX ERROR"},
    };
    int line = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        ++line;
        Script& s = script(
            fmt::format("case{}", line),
            program(R"(["int",0],["float",1.5],["int",5],["string","missing"],["object",{"k":["int",1]}])", "",
                    function("main", true, R"("int")", R"("int","array","object")",
                             on_line(std::string(R"([["NEW_ARRAY","lc",1,1,[1,1]],["COPY_VAL_ANY","lc",2,4,[1,1]],)") +
                                         c.read +
                                         R"(,["ADD_INT","llc",0,0,2,[1,3]],["ADD_INT","plc",0,0,0,[1,4]],)"
                                         R"(["RET","",[1,5]]])",
                                     line))));
        Arguments result{make_value(std::int32_t{0})};
        call(s, "main", result);
        ASSERT_FALSE(traceback().empty());
        EXPECT_EQ(traceback().front().rfind(fmt::format("({}, {}", line, c.failure), 0), 0u) << traceback().front();
    }
}

TEST_P(FlatForm, ANativeChangedBetweenTwoRunsOfOneCallIsCalledAsItIsNow)
{
    // main runs "CALL p1.step(1)" twice from one instruction, with "CALL p1.change()" between:
    // replaced, the second run gets the new step; removed, it fails as the handler does.
    struct Case {
        const char* change;
        std::int32_t expected; // the sum of both results
        const char* failure;   // or the traceback's start
    };
    const Case cases[] = {{"replace", 11 + 1001, nullptr}, {"remove", 0, "(1, 2): TYPE ERROR"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        com::Folder& probe = native_item(std::string("probe_") + c.change);
        probe.register_function(bind("step", [](std::int32_t n) { return n + 10; }));
        const std::string change = c.change;
        probe.register_function(bind("change", [&probe, change]() {
            if (change == "replace")
                probe.register_function(bind("step", [](std::int32_t n) { return n + 1000; }));
            else
                probe.unregister_function("step");
        }));
        Script& s = script(std::string("s_") + c.change,
                           program(R"(["int",0],["int",1],["int",2],["string","step"],["string","change"])", "",
                                   function("main", true, R"("int","item")", R"("int","int","bool")",
                                            R"([["ADD_INT","lcc",0,0,0,[1,1]],["JUMP","b",1,[1,1]]],)"
                                            R"([["CALL","pclc",1,3,1,1,[1,2]],["CALL","pcl",1,4,1,[1,3]],)"
                                            R"(["ADD_INT","ppl",0,0,1,[1,4]],["ADD_INT","llc",0,0,1,[1,5]],)"
                                            R"(["LT_INT","llc",2,0,2,[1,6]],["BRANCH","lbb",2,2,1,[1,7]]],)"
                                            R"([["RET","",[1,8]]])")));
        Arguments args{make_value(std::int32_t{0}), make_item_value(&probe)};
        call(s, "main", args);
        if (c.failure) {
            ASSERT_FALSE(traceback().empty());
            EXPECT_EQ(traceback().front().rfind(c.failure, 0), 0u) << traceback().front();
            EXPECT_NE(traceback().front().find("Item probe_remove doesn't contain method called step."),
                      std::string::npos)
                << traceback().front();
            continue;
        }
        ASSERT_TRUE(traceback().empty()) << traceback().front();
        EXPECT_EQ(int_of(args[0]), c.expected);
    }
}

TEST_P(FlatForm, NativeCallsThatNeedACastOrFailGiveTheHandlersResults)
{
    // l0 is an unboxed int 3; each case calls a native of the probe in p1 with it (or a
    // constant) and puts what it returns in the result p0, or fails at the call.
    struct Case {
        const char* call;
        ValuePtr expected;
        const char* failure; // what the traceback's first line holds, or null
    };
    const Case cases[] = {
        {R"(["CALL","pcpl",1,3,0,0,[1,3]])", make_value(6.0f), nullptr},            // int to a float parameter
        {R"(["CALL","pcpl",1,4,0,0,[1,3]])", make_value(std::int32_t{3}), nullptr}, // int to ANY
        {R"(["CALL","pcpc",1,4,0,2,[1,3]])", make_value(std::int32_t{1}), nullptr}, // a constant to ANY
        {R"(["CALL","pcpl",1,5,0,0,[1,3]])", make_value(true), nullptr},            // int cast to a bool parameter
        {R"(["CALL","pcpc",1,3,0,3,[1,3]])", nullptr, "3): TYPE ERROR"},            // a string to a float parameter
        {R"(["CALL","pcp",1,3,0,[1,3]])", nullptr, "3): TYPE ERROR"},               // too few arguments
        {R"(["CALL","pcpll",1,3,0,0,0,[1,3]])", nullptr, "3): TYPE ERROR"},         // too many
        {R"(["CALL","pcpl",1,6,0,0,[1,3]])", nullptr, "3): TYPE ERROR"},            // no such function
        {R"(["CALL","lcpl",1,3,0,0,[1,3]])", nullptr, "3): NULL ERROR"},            // no item
    };
    com::Folder& probe = native_item("probe");
    probe.register_function(bind("twice", [](float x) { return 2.0f * x; }));
    probe.register_function(
        Function{"any", {Type::ANY, Type::ANY}, true, [](Arguments& arguments) { arguments[0] = arguments[1]; }});
    probe.register_function(bind("flag", [](bool b) { return b; }));
    int line = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ++line;
        Script& s = script(fmt::format("case{}", line),
                           program(R"(["int",0],["int",3],["int",1],["string","twice"],["string","any"],)"
                                   R"(["string","flag"],["string","missing"])",
                                   "",
                                   function("main", true, R"("any","item")", R"("int","item")",
                                            on_line(R"([["ADD_INT","lcc",0,1,0,[1,1]],["ADD_INT","llc",0,0,0,[1,2]],)" +
                                                        std::string(c.call) + R"(,["RET","",[1,4]]])",
                                                    line))));
        Arguments args{ValuePtr{}, make_item_value(&probe)};
        call(s, "main", args);
        if (!ran_clean(line, c.failure))
            continue;
        ASSERT_TRUE(args[0]);
        EXPECT_TRUE(args[0]->equals(c.expected)) << com::type_name(args[0]->type());
    }
}

TEST_P(FlatForm, NativeResultsReachUnboxedLocalsAsTheHandlersWriteThem)
{
    // l0 = 5 (int) and l1 = true (bool) are unboxed; the case's CALL of a native of the probe in
    // p1 writes l2 (int) or l1, then p0 = l2 + l0 + (l1 ? 1 : 0). Natives bound from int, float
    // and bool go through their payloads; the hand-written ones through their value vector.
    const ResultCase cases[] = {
        {R"(["CALL","pclll",1,5,2,0,0])", 10 + 5 + 1, nullptr}, // add(l0, l0)
        {R"(["CALL","pclcl",1,5,2,1,0])", 10 + 5 + 1, nullptr}, // add(5, l0)
        {R"(["CALL","pclll",1,6,2,1,0])", 5 + 5 + 1, nullptr},  // pick(l1, l0)
        {R"(["CALL","pclcc",1,6,2,4,1])", -5 + 5 + 1, nullptr}, // pick(false, 5)
        {R"(["CALL","pclc",1,7,2,3])", 3 + 5 + 1, nullptr},     // doubled(1.5)
        {R"(["CALL","pcll",1,8,1,1])", 0 + 5 + 0, nullptr},     // negate(l1) into l1
        {R"(["CALL","pcll",1,9,2,0])", 0 + 5 + 1, nullptr},     // touch(l0): l2 stays as it was
        {R"(["CALL","pcll",1,10,2,0])", 15 + 5 + 1, nullptr},   // tripled(l0), by hand
        {R"(["CALL","pcll",1,11,2,0])", 0, "5): TYPE ERROR"},   // liar(l0): a text in the int l2
        {R"(["CALL","pcpl",1,11,0,0])", 0, "5): TYPE ERROR"},   // ... or in p0
    };
    com::Folder& probe = native_item("probe");
    probe.register_function(bind("add", [](std::int32_t a, std::int32_t b) { return a + b; }));
    probe.register_function(bind("pick", [](bool b, std::int32_t n) { return b ? n : -n; }));
    probe.register_function(bind("doubled", [](float x) { return static_cast<std::int32_t>(2.0f * x); }));
    probe.register_function(bind("negate", [](bool b) { return !b; }));
    probe.register_function(bind("touch", [](std::int32_t) {}));
    probe.register_function(Function{"tripled", {Type::INT, Type::INT}, true, [](Arguments& arguments) {
                                         slot_value<ValueINT>(arguments, 0) = 3 * slot_value<ValueINT>(arguments, 1);
                                     }});
    probe.register_function(Function{
        "liar", {Type::INT, Type::INT}, true, [](Arguments& arguments) { arguments[0] = make_value("not an int"); }});
    int line = 40;
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.call);
        ++line;
        const std::string code = around_result_call(c.call);
        Script& s = script(
            fmt::format("result{}", line),
            program(R"(["int",0],["int",5],["bool",true],["float",1.5],["bool",false],)"
                    R"(["string","add"],["string","pick"],["string","doubled"],["string","negate"],)"
                    R"(["string","touch"],["string","tripled"],["string","liar"])",
                    "", function("main", true, R"("int","item")", R"("int","bool","int","int")", on_line(code, line))));
        Arguments args{make_value(std::int32_t{0}), make_item_value(&probe)};
        call(s, "main", args);
        if (!ran_clean(line, c.failure))
            continue;
        EXPECT_EQ(int_of(args[0]), c.expected);
    }
}

TEST_P(FlatForm, ScriptResultsOfACallReachUnboxedLocalsAsTheHandlersWriteThem)
{
    // As above, with the script itself in p1: the handler pushes its own function, whose RET
    // writes l2 (int) or l1 (bool) while main runs on unboxed; a result of another type fails at
    // the next int instruction as through the handlers.
    const ResultCase cases[] = {
        {R"(["CALL","pcll",1,5,2,0])", 10 + 5 + 1, nullptr}, // twice(l0)
        {R"(["CALL","pclc",1,5,2,1])", 10 + 5 + 1, nullptr}, // twice(5)
        {R"(["CALL","pcll",1,6,1,1])", 0 + 5 + 0, nullptr},  // negate(l1) into l1
        {R"(["CALL","pcll",1,7,2,0])", 6 + 5 + 1, nullptr},  // boxed_twice(l0): its result boxed
        {R"(["CALL","pcll",1,5,0,0])", 0 + 10 + 1, nullptr}, // twice(l0) into l0
        {R"(["CALL","pcl",1,8,2])", 0, "5): TYPE ERROR"},    // flag(): a bool in the int l2
    };
    const std::string callees = "," +
        function("twice", true, R"("int","int")", "", R"([["ADD_INT","ppp",0,1,1,[5,1]],["RET","",[5,2]]])") + "," +
        function("negate", true, R"("bool","bool")", "", R"([["NOT","pp",0,1,[6,1]],["RET","",[6,2]]])") + "," +
        function("boxed_twice", true, R"("int","int")", "",
                 R"([["COPY_REF","sp",0,0,[7,1]],["ADD_INT","ppc",0,1,3,[7,2]],["RET","",[7,3]]])") +
        "," + function("flag", true, R"("bool")", "", R"([["LT_INT","pcc",0,0,1,[8,1]],["RET","",[8,2]]])");
    int line = 60;
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.call);
        ++line;
        const std::string code = around_result_call(c.call);
        const std::string name = fmt::format("own{}", line);
        Script& s = script(
            name,
            program(R"(["int",0],["int",5],["bool",true],["int",1],["bool",false],)"
                    R"(["string","twice"],["string","negate"],["string","boxed_twice"],["string","flag"])",
                    R"("any")",
                    function("main", true, R"("int","item")", R"("int","bool","int","int")", on_line(code, line)) +
                        callees));
        Arguments args{make_value(std::int32_t{0}), make_item_value(&s)};
        call(s, "main", args);
        if (!ran_clean(line, c.failure))
            continue;
        EXPECT_EQ(int_of(args[0]), c.expected);
    }
}

TEST_P(FlatForm, OneCallRecordReachesANativeAndAScriptsFunctionAsItsItemChanges)
{
    // The same CALL of "twice" runs with p1 the probe (a native: 2x), then the script itself
    // (its bytecode function: 2x + 1), and back: each item gets its own function every time.
    com::Folder& probe = native_item("probe");
    probe.register_function(bind("twice", [](std::int32_t x) { return 2 * x; }));
    Script& s = script(
        "alternating",
        program(R"(["int",0],["int",5],["int",1],["string","twice"])", "",
                function("main", true, R"("int","item")", R"("int","int")",
                         R"([["ADD_INT","lcc",0,1,0,[1,1]],["CALL","pcll",1,3,1,0,[1,2]],)"
                         R"(["ADD_INT","pll",0,1,0,[1,3]],["RET","",[1,4]]])") +
                    "," +
                    function("twice", true, R"("int","int")", "",
                             R"([["ADD_INT","ppp",0,1,1,[5,1]],["ADD_INT","ppc",0,0,2,[5,2]],["RET","",[5,3]]])")));
    const std::pair<com::ContextItem*, std::int32_t> runs[] = {
        {&probe, 10 + 5}, {&s, 11 + 5}, {&s, 11 + 5}, {&probe, 10 + 5}, {&s, 11 + 5}};
    for (const auto& [item, expected] : runs) {
        Arguments args{make_value(std::int32_t{0}), make_item_value(item)};
        call(s, "main", args);
        ASSERT_TRUE(traceback().empty()) << traceback().front();
        EXPECT_EQ(int_of(args[0]), expected) << item->name();
    }
}

TEST_P(FlatForm, FloatOperationsAndCastsOfUnboxedLocalsGiveTheirHandlersResults)
{
    // l0 = a and l1 = b are floats only float operations name, so they live unboxed; the
    // operation writes l2 (float), l3 (bool) or l4 (int), and p0 gets the result as a float.
    struct Case {
        const char* instruction; // at (1, 3)
        float a;
        float b;
        char result; // 'f', 'b' or 'i': the local it writes
        float expected;
    };
    const Case cases[] = {
        {R"("ADD_FLOAT","lll",2,0,1)", 1.5f, 2.25f, 'f', 3.75f},
        {R"("SUB_FLOAT","llc",2,0,1)", 1.5f, 2.25f, 'f', -0.75f},
        {R"("MUL_FLOAT","lcl",2,0,1)", 1.5f, -2.0f, 'f', -3.0f},
        {R"("DIV_FLOAT","lll",2,0,1)", 3.0f, -2.0f, 'f', -1.5f},
        {R"("LT_FLOAT","lll",3,0,1)", 1.0f, 2.0f, 'b', 1.0f},
        {R"("LE_FLOAT","lll",3,0,1)", 2.0f, 2.0f, 'b', 1.0f},
        {R"("GT_FLOAT","lll",3,0,1)", 1.0f, 2.0f, 'b', 0.0f},
        {R"("GE_FLOAT","llc",3,0,1)", 1.0f, 2.0f, 'b', 0.0f},
        {R"("EQ_FLOAT","lll",3,0,1)", -0.0f, 0.0f, 'b', 1.0f},
        {R"("NE_FLOAT","lll",3,0,1)", 1.0f, 2.0f, 'b', 1.0f},
        {R"("COPY_VAL_FLOAT","ll",2,0)", -7.5f, 0.0f, 'f', -7.5f},
        {R"("CAST_FLOAT_INT","ll",4,0)", -2.75f, 0.0f, 'i', -2.0f},
        {R"("CAST_FLOAT_INT","lc",4,1)", 0.0f, 3.4e38f, 'i', 0.0f},
        {R"("CAST_FLOAT_BOOL","ll",3,0)", 0.5f, 0.0f, 'b', 1.0f},
        {R"("CAST_FLOAT_BOOL","ll",3,1)", 0.5f, 0.0f, 'b', 0.0f},
        {R"("CAST_INT_FLOAT","lc",2,3)", 0.0f, 0.0f, 'f', 9.0f},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instruction);
        const char* read_result = c.result == 'f' ? R"(["ADD_FLOAT","plc",0,2,2,[1,4]])"
            : c.result == 'b' ? R"(["CAST_BOOL_INT","ll",4,3,[1,4]],["CAST_INT_FLOAT","pl",0,4,[1,5]])"
                              : R"(["CAST_INT_FLOAT","pl",0,4,[1,5]])";
        Script& s =
            script(fmt::format("float{}", made++),
                   program(fmt::format(R"(["float",{}],["float",{}],["float",0],["int",9])", c.a, c.b), "",
                           function("main", true, R"("float")", R"("float","float","float","bool","int")",
                                    fmt::format(R"([["ADD_FLOAT","lcc",0,0,2,[1,1]],["ADD_FLOAT","lcc",1,1,2,[1,2]],)"
                                                R"([{},[1,3]],{},["RET","",[1,6]]])",
                                                c.instruction, read_result))));
        Arguments result{make_value(0.0f)};
        call(s, "main", result);
        ASSERT_TRUE(traceback().empty()) << traceback().front();
        EXPECT_EQ(value_cast<ValueFLOAT>(result[0])->value, c.expected);
    }
}

TEST_P(FlatForm, FloatOperationsTheLoopLeavesFailAsTheHandlersDo)
{
    // A divisor the handlers count as zero, and an int where a float is read: each fails at
    // (line, 3) with the handler's error.
    const char* const instructions[] = {
        R"(["DIV_FLOAT","llc",2,0,1,[1,3]])",
        R"(["ADD_FLOAT","llc",2,0,3,[1,3]])",
        R"(["LT_FLOAT","lcl",3,3,0,[1,3]])",
        R"(["CAST_FLOAT_INT","lc",4,3,[1,3]])",
    };
    int line = 30;
    for (const char* instruction : instructions) {
        SCOPED_TRACE(instruction);
        ++line;
        Script& s = script(
            fmt::format("float_fault{}", line),
            program(
                R"(["float",1.5],["float",1e-10],["float",0],["int",9])", "",
                function("main", true, R"("float")", R"("float","float","float","bool","int")",
                         on_line(std::string(R"([["ADD_FLOAT","lcc",0,0,2,[1,1]],["ADD_FLOAT","lcc",1,1,2,[1,2]],)") +
                                     instruction + R"(,["RET","",[1,4]]])",
                                 line))));
        Arguments result{make_value(0.0f)};
        call(s, "main", result);
        ASSERT_FALSE(traceback().empty());
        EXPECT_EQ(traceback().front().rfind(fmt::format("({}, 3)", line), 0), 0u) << traceback().front();
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FlatForm, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Flat" : "Handlers"; });

} // namespace
} // namespace scr::testing
