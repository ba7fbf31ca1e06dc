// Where the loop's own form has edges of its own: unboxed locals next to shared objects, results
// written into slots that others hold, a callee found once and then reloaded, and a frame stack
// that grows under a native call. Every case runs with the flat form and with every instruction
// through its handler, and both must give the same.

#include <gtest/gtest.h>

#include "calls/script_tree.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

std::int32_t int_of(const ValuePtr& v) { return value_cast<ValueINT>(v)->value; }

class FlatForm : public ::testing::TestWithParam<bool>, public ScriptTree {
protected:
    FlatForm() { interpreter().set_flat_forms(GetParam()); }
};

TEST_P(FlatForm, AnInPlaceWriteReachesEveryHolderOfTheObject)
{
    // l0 is shared with s0 by COPY_REF, so ADD_INT's in-place write shows through s0; l1 is
    // only ever an int operand, so it may live unboxed, and reaches s1 through an int sum.
    Script& s = script("s", program(R"(["int",1],["int",5],["int",0])", R"("int","int")",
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
    const std::string one = function("one", true, R"("int")", "", R"([["ADD_INT","pcc",0,1,0,[5,1]],["RET","",[5,2]]])");
    const std::string two = function("two", true, R"("int")", "", R"([["ADD_INT","pcc",0,4,0,[6,1]],["RET","",[6,2]]])");
    Script& s = script("s", program(R"(["int",0],["int",1],["string","one"],["string","two"],["int",2])", R"("int","int")",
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
    Script& s = script("s", program(R"(["int",3],["int",0],["string","three"])", "",
                                    function("main", true, R"("int")", "", R"([["CALL_LOCAL","cp",2,0,[1,1]],["RET","",[1,2]]])") +
                                        "," +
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
        return program(R"(["string","helper"],["int",)" + std::to_string(answer) + R"(],["int",0])", "",
                       function("main", true, R"("int")", "", R"([["CALL_LOCAL","cp",0,0,[1,1]],["RET","",[1,2]]])") +
                           "," +
                           function("helper", true, R"("int")", "",
                                    R"([["ADD_INT","pcc",0,1,2,[2,1]],["RET","",[2,2]]])"));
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
    Script& s = script("s", program(R"(["int",0],["int",1],["int",2],["string","fib"],["string","deep"])", "",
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

INSTANTIATE_TEST_SUITE_P(Forms, FlatForm, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Flat" : "Handlers"; });

}  // namespace
}  // namespace scr::testing
