// Scripts loaded from JSON text that compare values, query containers and call the built-in
// methods through CALL_ANY, and the script errors these instructions end with.

#include <gtest/gtest.h>

#include "calls/script_tree.hpp"

namespace scr::testing {
namespace {

using namespace com::Reflection;

// The tests load a script from text, run its `main` with an argument array and then read the
// traceback, which is empty after a call that ended without an error.
class DataScripts : public ::testing::Test, public ScriptTree {};

// Every result goes into its own local, whose object is then pushed onto the result array.
TEST_F(DataScripts, ComparisonsContainersAndMethodsRunThroughTheLoader)
{
    // Instructions refer to constants by position, and the ranges at the line ends give those
    // positions: 0 is the int, 9 the object, 13 the matrix. Inserting a constant before the end
    // shifts the operands of the code below. 16777217 is 2^24 + 1, which a 32-bit float cannot
    // hold; converted to float it rounds to 16777216, so constants 0 and 1 compare equal as
    // floats.
    const std::string constants =
        R"(["int",16777217],["float",16777216.0],["string","a/b"],["path",["a","b"]],)"                       // 0-3
        R"(["string","size"],["string","keys"],["string","contains"],["string","push"],["string","pop"],)"    // 4-8
        R"(["object",{"k":["int",1],"j":["int",2]}],["string","k"],["vec2i",[3,4]],["string","normalized"],)" // 9-12
        R"(["mat3x3",[2,0,0,0,2,0,0,0,2]],["string","inversed"],["bool",true],["int",1],["quat",[1,2,3,4]],)" // 13-17
        R"(["string","magnitude"],["string","conjugate"],["string","copy"])";                                 // 18-20
    // The letters say where each operand number points: l is a local, c a constant, p a parameter.
    // Comparisons take the destination first, while CALL_ANY takes instance, method name, result
    // and then arguments. So "cclc" with 9,6,6,10 calls contains on the object with "k" and stores
    // into local 6. The closing pair is the source position that an error would report.
    const std::string code =
        "["
        R"(["EQ_ANY","lcc",0,0,1,[1,1]],)"
        R"(["LT_ANY","lcc",1,0,1,[2,1]],)"
        R"(["LE_ANY","lcc",2,0,1,[3,1]],)"
        R"(["EQ_ANY","lcc",3,2,3,[4,1]],)"
        R"(["CALL_ANY","ccl",9,4,4,[5,1]],)"
        R"(["CALL_ANY","ccl",9,5,5,[6,1]],)"
        R"(["CALL_ANY","cclc",9,6,6,10,[7,1]],)"
        R"(["CALL_ANY","ccl",11,12,7,[8,1]],)"
        R"(["CALL_ANY","lclc",8,7,9,0,[9,1]],)"
        R"(["CALL_ANY","lclc",8,7,9,1,[9,2]],)"
        R"(["CALL_ANY","lcl",8,8,9,[9,3]],)"
        R"(["SIZE_ARRAY","ll",10,8,[10,1]],)"
        R"(["NE_ANY","lcc",11,15,16,[11,1]],)"
        R"(["CALL_ANY","ccl",13,14,12,[12,1]],)"
        R"(["GT_STRING","lcc",13,10,2,[13,1]],)"
        R"(["MAGNITUDE_VEC2","ll",14,7,[14,1]],)"
        R"(["CONJUGATE","lc",15,17,[15,1]],)"
        R"(["CONTAINS","lcc",16,9,2,[16,1]],)"
        R"(["CALL_ANY","ccl",11,18,17,[16,2]],["CALL_ANY","ccl",17,19,18,[16,3]],["CALL_ANY","ccl",9,20,19,[16,4]],)"
        R"(["EQ_INT","llc",20,10,16,[16,5]],["KEYS","lc",21,9,[16,6]],["INVERSED_MAT3X3","lc",22,13,[16,7]],)"
        R"(["PUSH","pl",0,0,[17,1]],["PUSH","pl",0,1,[17,2]],["PUSH","pl",0,2,[17,3]],["PUSH","pl",0,3,[17,4]],)"
        R"(["PUSH","pl",0,4,[17,5]],["PUSH","pl",0,5,[17,6]],["PUSH","pl",0,6,[17,7]],["PUSH","pl",0,7,[17,8]],)"
        R"(["PUSH","pl",0,8,[17,9]],["PUSH","pl",0,10,[17,10]],["PUSH","pl",0,11,[17,11]],["PUSH","pl",0,12,[17,12]],)"
        R"(["PUSH","pl",0,13,[17,13]],["PUSH","pl",0,14,[17,14]],["PUSH","pl",0,15,[17,15]],["PUSH","pl",0,16,[17,16]],)"
        R"(["PUSH","pl",0,17,[17,17]],["PUSH","pl",0,18,[17,18]],["PUSH","pl",0,19,[17,19]],["PUSH","pl",0,20,[17,20]],)"
        R"(["PUSH","pl",0,21,[17,21]],["PUSH","pl",0,22,[17,22]],)"
        R"(["RET","",[18,1]]])";
    // One type per local, in index order from 0 to 22. Local 9 is the result operand of the two
    // push calls and the pop, and it is not pushed onto the result array. Result indexes therefore
    // equal local numbers up to 8 and are one lower from local 10 on: local 10 is results[9].
    const std::string locals =
        R"("bool","bool","bool","bool","any","any","any","any","array","any","int","bool","any","bool","float","quat","bool",)"
        R"("any","any","any","bool","array","mat3x3")";
    Script& s = script("s", program(constants, "", function("main", true, R"("array")", locals, code)));

    // This array is parameter 0, the target of the PUSH instructions, and it is read back from the
    // same argument slot after the call.
    Arguments args{std::make_shared<ValueARRAY>()};
    call(s, "main", args);
    ASSERT_TRUE(traceback().empty()) << traceback().front();
    const auto& results = value_cast<ValueARRAY>(args[0])->value;
    // 23 locals without local 9 give 22 results. A wrong count has to stop the test here, because
    // later lines index the vector without a bounds check.
    ASSERT_EQ(results.size(), 22u);
    const auto boolean = [&](std::size_t i) { return value_cast<ValueBOOL>(results.at(i))->value; };
    EXPECT_TRUE(boolean(0)) << "int 2^24 + 1 equals float 2^24";
    EXPECT_FALSE(boolean(1)) << "and is not less";
    EXPECT_TRUE(boolean(2)) << "but less or equal";
    EXPECT_TRUE(boolean(3)) << "string a/b equals path (a, b)";
    EXPECT_EQ(value_cast<ValueINT>(results[4])->value, 2);
    EXPECT_EQ(value_cast<ValueARRAY>(results[5])->value.size(), 2u);
    EXPECT_TRUE(boolean(6));
    EXPECT_EQ(value_cast<ValueVEC2>(results[7])->value, glm::normalize(glm::vec2(3, 4)));
    // The pop takes the element pushed last, the float from constant 1, so the int from constant 0
    // remains.
    const auto& pushed = value_cast<ValueARRAY>(results[8])->value;
    ASSERT_EQ(pushed.size(), 1u) << "two pushes and a pop";
    EXPECT_EQ(value_cast<ValueINT>(pushed[0])->value, 16777217);
    EXPECT_EQ(value_cast<ValueINT>(results[9])->value, 1);
    EXPECT_TRUE(boolean(10)) << "true != 1 without an error";
    EXPECT_EQ(value_cast<ValueMAT3X3>(results[11])->value, glm::mat3(0.5f));
    // "k" is greater than "a/b", since the first characters already decide it.
    EXPECT_TRUE(boolean(12));
    // The input is local 7, the normalized (3, 4), so this length also depends on the earlier
    // CALL_ANY having filled that local.
    EXPECT_FLOAT_EQ(value_cast<ValueFLOAT>(results[13])->value, 1.0f);
    EXPECT_EQ(value_cast<ValueQUAT>(results[14])->value, glm::quat(1, -2, -3, -4));
    EXPECT_FALSE(boolean(15)) << "no member named a/b";
    EXPECT_FLOAT_EQ(value_cast<ValueFLOAT>(results[16])->value, 5.0f);
    EXPECT_EQ(value_cast<ValueQUAT>(results[17])->value, glm::quat(1, -2, -3, -4));
    EXPECT_EQ(value_cast<ValueOBJECT>(results[18])->value.size(), 2u);
    // Compares local 10, the size 1 written by SIZE_ARRAY, with the constant 1.
    EXPECT_TRUE(boolean(19));
    EXPECT_EQ(value_cast<ValueARRAY>(results[20])->value.size(), 2u);
    EXPECT_EQ(value_cast<ValueMAT3X3>(results[21])->value, glm::mat3(0.5f));
}

// Each case runs as its own script and has to fail at the position given in its instruction; the
// first traceback line carries that position, the kind of error and the text.
TEST_F(DataScripts, FailuresEndTheCallWithATraceback)
{
    const std::string constants = R"(["string","push"],["string","pop"],["int",3])";
    // Operand numbers here refer to locals 0 array, 1 any and 2 bool. In the first case the
    // expected position is (1, 2), the push, so the comparison at (1, 3) is not what reports the
    // error. Operands are counted from the destination, which is why EQ_INT calls the array in its
    // second place operand 1.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"(["CALL_ANY","pclp",0,0,1,0,[1,2]],["EQ_ANY","lpp",2,0,0,[1,3]])",
         "(1, 2): RECURSION ERROR: Cannot put a container into itself."},
        {R"(["CALL_ANY","lcl",0,1,1,[2,1]])", "(2, 1): INDEX ERROR: Can't pop from an empty array."},
        {R"(["POP","l",0,[2,2]])", "(2, 2): INDEX ERROR: Can't pop from an empty array."},
        {R"(["LT_ANY","lll",2,2,2,[3,1]])", "(3, 1): TYPE ERROR: Can't compare bool and bool."},
        {R"(["EQ_INT","llc",2,0,2,[4,1]])", "(4, 1): TYPE ERROR: EQ_INT: operand 1 is array but int was expected."},
        {R"(["CALL_ANY","lcll",2,0,1,2,[5,1]])", "(5, 1): TYPE ERROR: bool doesn't have method push(any)."},
        // A destination never assigned fails the handler's own check, which the interpreter
        // reports with the check's text.
        {R"(["EQ_ANY","lll",1,0,0,[6,1]])", "(6, 1): NATIVE ERROR: "},
    };
    for (const auto& [code, first_line] : cases) {
        Script& s = script("s",
                           program(constants, "",
                                   function("main", false, R"("array")", R"("array","any","bool")",
                                            "[" + code + R"(,["RET","",[9,9]]])")));
        // The parameter array is the test's, so that a cycle the script makes can be undone.
        const auto parameter = std::make_shared<ValueARRAY>();
        Arguments args{parameter};
        call(s, "main", args);
        // An array holding a shared pointer to itself would never be freed, so its elements are
        // dropped before the checks, one of which can leave the test early.
        parameter->value.clear();
        ASSERT_FALSE(traceback().empty()) << code;
        // An expected text that ends with ": " is only a prefix, because the failed check's own
        // wording follows it. The others must match in full.
        if (first_line.ends_with(": "))
            EXPECT_EQ(traceback().front().rfind(first_line, 0), 0u) << traceback().front();
        else
            EXPECT_EQ(traceback().front(), first_line);
        // The script is removed by name before the next case loads another one as "s".
        root().erase(std::string_view("s"));
    }
}

} // namespace
} // namespace scr::testing
