// Locals declared any that take int and bool elements and members and give them to containers:
// each read and write is a copy of its own, whether the local was empty, held an unshared
// value, a value a container shares or a value of the other type. Runs with the flat form and
// with every instruction through its handler, and both must give the same.

#include <gtest/gtest.h>

#include "calls/script_tree.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

class AnyLocals : public AccountedRuns {};

TEST_P(AnyLocals, ElementsAndMembersMoveThroughThemAsCopies)
{
    // l0, l1 any; l2 an array, l3 an object. Constants: 7, 1, true, 0, 2, "k".
    const std::string code =
        R"([["NEW_ARRAY","l",2,[1,1]],["PUSH","lc",2,0,[1,2]],["PUSH","lc",2,2,[1,3]],["PUSH","lc",2,0,[1,4]],)"
        // l0 = a[0] into the empty local, then l0 += 1 in place and a[2] = l0: a[2] is 8.
        R"(["GET_ELEMENT_ARRAY","llc",0,2,3,[2,1]],["ADD_INT","llc",0,0,1,[2,2]],)"
        R"(["SET_ELEMENT_ARRAY","lcl",2,4,0,[2,3]],)"
        // l0 += 1 leaves a[2] at 8; the push shares l0's 9 with a[3], which the next read
        // into l0 must not reach.
        R"(["ADD_INT","llc",0,0,1,[3,1]],["PUSH","ll",2,0,[3,2]],["GET_ELEMENT_ARRAY","llc",0,2,3,[3,3]],)"
        // o = {k: 7}; l0 = 8, o.k = l0, l0 = 9: o.k stays 8.
        R"(["NEW_OBJECT","lcc",3,5,0,[4,1]],["ADD_INT","llc",0,0,1,[4,2]],)"
        R"(["SET_ELEMENT_OBJECT","lcl",3,5,0,[4,3]],["ADD_INT","llc",0,0,1,[4,4]],)"
        // l1 = o.k into the empty local, then l1 = a[1], a bool over the int it held.
        R"(["GET_ELEMENT_OBJECT","llc",1,3,5,[5,1]],["GET_ELEMENT_ARRAY","llc",1,2,1,[5,2]],)"
        R"(["COPY_REF","sl",0,2,[6,1]],["COPY_REF","sl",1,3,[6,2]],["COPY_REF","sl",2,0,[6,3]],)"
        R"(["COPY_REF","sl",3,1,[6,4]],["RET","",[6,5]]])";
    Script& s = script("s",
                       program(R"(["int",7],["int",1],["bool",true],["int",0],["int",2],["string","k"])",
                               R"("array","object","any","any")",
                               function("main", false, "", R"("any","any","array","object")", code)));
    ASSERT_TRUE(run(s, "main")) << traceback().front();
    const auto& array = value_cast<ValueARRAY>(s.statics()[0])->value;
    ASSERT_EQ(array.size(), 4u);
    EXPECT_EQ(value_cast<ValueINT>(array[0])->value, 7);
    EXPECT_TRUE(value_cast<ValueBOOL>(array[1])->value);
    EXPECT_EQ(value_cast<ValueINT>(array[2])->value, 8) << "the element took a copy of the local";
    EXPECT_EQ(value_cast<ValueINT>(array[3])->value, 9) << "the read replaced the local's shared object";
    EXPECT_EQ(value_cast<ValueINT>(value_cast<ValueOBJECT>(s.statics()[1])->value.at("k"))->value, 8);
    EXPECT_EQ(value_cast<ValueINT>(s.statics()[2])->value, 9);
    ASSERT_NE(value_cast<ValueBOOL>(s.statics()[3]), nullptr);
    EXPECT_TRUE(value_cast<ValueBOOL>(s.statics()[3])->value);
}

INSTANTIATE_TEST_SUITE_P(FlatAndHandlers, AnyLocals, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "flat" : "handlers"; });

} // namespace
} // namespace scr::testing
