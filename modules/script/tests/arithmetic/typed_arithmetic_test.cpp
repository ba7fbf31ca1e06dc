// Typed ADD, SUB, MUL, DIV and MOD: one row per edge case; the destination is written in
// place on success and left as it was on a zero divisor.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "arithmetic/arithmetic_support.hpp"
#include "handlers/arithmetic/forms.hpp"

namespace scr::testing {
namespace {

using com::Reflection::Type;
using O = Opcode;

// Division by NaN is not a zero division: 1 / NaN must go through and store NaN. For that row to
// pass, same_value has to treat two NaNs as equal, which operator== does not.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Looks the opcode up in the form tables of the five families to learn which type it writes. The
// main test needs this to prepare a destination of that type, as the rows name none. An opcode
// found in no table gives Type::NONE.
Type result_type(Opcode opcode)
{
    for (const auto family :
         {detail::Family::ADD, detail::Family::SUB, detail::Family::MUL, detail::Family::DIV, detail::Family::MOD})
        for (const detail::ArithmeticForm& form : detail::arithmetic_forms(family))
            if (form.opcode == opcode)
                return form.result;
    return Type::NONE;
}

// glm matrices are stored by column, so m[0] is the first column. With column 0 set to (1, 1, 0),
// x is also added to y: (2, 3, 4) becomes (2, 5, 4).
glm::mat3 identity_with_column0(glm::vec3 c)
{
    glm::mat3 m(1.0f);
    m[0] = c;
    return m;
}

// The offset goes in column 3, so it is scaled by the vector's w. With w = 1, translation(5, 6, 7)
// moves (1, 2, 3, 1) to (6, 8, 10, 1).
glm::mat4 translation(float x, float y, float z)
{
    glm::mat4 m(1.0f);
    m[3] = glm::vec4(x, y, z, 1.0f);
    return m;
}

// There is no destination field: the test creates one with the default value of the opcode's
// result type, and that same default is what a failing row must leave behind.
struct Row {
    Opcode opcode;
    ValuePtr left;
    ValuePtr right;
    ValuePtr expected; // null when the row fails
    std::string error = {};
};

// The rows pin down the order of operands as well as the results: swapping the two matrices turns
// column 0 from (2, 2, 0) into (2, 1, 0), and swapping the two quaternions flips the sign of z. Q
// takes w first, so Q(1, 0, 0, 0) leaves a vector unchanged. A quaternion is not normalized before
// it is applied: Q(0, 2, 0, 0) takes (0, 1, 0) to y = 1 - 2 * 4 = -7.
TEST(TypedArithmetic, ComputesEveryEdgeCaseInPlace)
{
    // Int results wrap, so 65536 * 65536 is 0 and int_min / -1 stays int_min, a quotient that
    // plain C++ leaves undefined. Division cuts toward zero and the remainder takes the sign of
    // the left operand: -7 / 2 is -3 and -7 % 2 is -1. A float divisor counts as zero up to and
    // including the float nearest to 1e-9; the next one above it, 1.00000008e-9, divides normally.
    // One zero component is enough to refuse a whole vector or matrix divisor, so 1 / identity
    // fails.
    const std::vector<Row> rows = {
        {O::ADD_INT, I(int_max), I(1), I(int_min)},
        {O::SUB_INT, I(int_min), I(1), I(int_max)},
        {O::MUL_INT, I(65536), I(65536), I(0)},
        {O::ADD_VEC2I_INT, V2I(int_max, 1), I(1), V2I(int_min, 2)},
        {O::MUL_VEC3I, V3I(int_max, 2, -3), V3I(2, 3, 4), V3I(-2, 6, -12)},
        {O::ADD_FLOAT, F(0.25f), F(0.5f), F(0.75f)},
        {O::MUL_VEC3, V3(1, 2, 3), V3(4, 5, 6), V3(4, 10, 18)},
        {O::SUB_FLOAT_VEC2, F(1), V2(0.25f, 3), V2(0.75f, -2)},
        {O::SUB_VEC2_FLOAT, V2(0.25f, 3), F(1), V2(-0.75f, 2)},
        {O::ADD_MAT3X3_FLOAT, M3(glm::mat3(1.0f)), F(1),
         M3(glm::mat3(glm::vec3(2, 1, 1), glm::vec3(1, 2, 1), glm::vec3(1, 1, 2)))},
        {O::SUB_FLOAT_MAT4X4, F(1), M4(glm::mat4(1.0f)),
         M4(glm::mat4(glm::vec4(0, 1, 1, 1), glm::vec4(1, 0, 1, 1), glm::vec4(1, 1, 0, 1), glm::vec4(1, 1, 1, 0)))},
        {O::MUL_MAT4X4_VEC4, M4(translation(5, 6, 7)), V4(1, 2, 3, 1), V4(6, 8, 10, 1)},
        {O::MUL_MAT3X3_VEC3, M3(identity_with_column0({1, 1, 0})), V3(2, 3, 4), V3(2, 5, 4)},
        {O::MUL_MAT3X3, M3(identity_with_column0({1, 1, 0})), M3(identity_with_column0({2, 0, 0})),
         M3(identity_with_column0({2, 2, 0}))},
        {O::MUL_MAT3X3, M3(identity_with_column0({2, 0, 0})), M3(identity_with_column0({1, 1, 0})),
         M3(identity_with_column0({2, 1, 0}))},
        {O::MUL_QUAT, Q(0, 1, 0, 0), Q(0, 0, 1, 0), Q(0, 0, 0, 1)},
        {O::MUL_QUAT, Q(0, 0, 1, 0), Q(0, 1, 0, 0), Q(0, 0, 0, -1)},
        {O::MUL_QUAT_FLOAT, Q(1, 2, 3, 4), F(2), Q(2, 4, 6, 8)},
        {O::MUL_QUAT_VEC3, Q(1, 0, 0, 0), V3(1, 2, 3), V3(1, 2, 3)},
        {O::MUL_QUAT_VEC3, Q(0, 1, 0, 0), V3(0, 1, 0), V3(0, -1, 0)},
        {O::MUL_QUAT_VEC3, Q(0, 2, 0, 0), V3(0, 1, 0), V3(0, -7, 0)},
        {O::DIV_INT, I(-7), I(2), I(-3)},
        {O::DIV_INT, I(7), I(-2), I(-3)},
        {O::MOD_INT, I(-7), I(2), I(-1)},
        {O::MOD_INT, I(7), I(-2), I(1)},
        {O::DIV_INT, I(int_min), I(-1), I(int_min)},
        {O::MOD_INT, I(int_min), I(-1), I(0)},
        {O::DIV_VEC2I, V2I(int_min, 7), V2I(-1, 2), V2I(int_min, 3)},
        {O::MOD_VEC2I_INT, V2I(int_min, 5), I(-1), V2I(0, 0)},
        {O::DIV_INT_VEC3I, I(int_min), V3I(-1, 1, 2), V3I(int_min, int_min, int_min / 2)},
        {O::MOD_INT_VEC2I, I(7), V2I(3, -4), V2I(1, 3)},
        {O::MOD_VEC2I_INT, V2I(-7, 7), I(3), V2I(-1, 1)},
        {O::DIV_FLOAT, F(1), F(1e-10f), nullptr, "MATH ERROR: Zero division."},
        {O::DIV_FLOAT, F(1), F(9.99999972e-10f), nullptr, "MATH ERROR: Zero division."},
        {O::DIV_FLOAT, F(1), F(1.00000008e-9f), F(1.0f / 1.00000008e-9f)},
        {O::DIV_FLOAT, F(1), F(-0.0f), nullptr, "MATH ERROR: Zero division."},
        {O::DIV_FLOAT, F(1), F(nan), F(nan)},
        {O::DIV_FLOAT, F(1), F(0), nullptr, "MATH ERROR: Zero division."},
        {O::DIV_INT, I(1), I(0), nullptr, "MATH ERROR: Zero division."},
        {O::MOD_INT, I(1), I(0), nullptr, "MATH ERROR: Zero division."},
        {O::DIV_VEC2_FLOAT, V2(1, 2), F(0), nullptr, "MATH ERROR: Zero division. 0"},
        {O::DIV_VEC3_FLOAT, V3(1, 2, 3), F(-0.0f), nullptr, "MATH ERROR: Zero division. -0"},
        {O::DIV_MAT3X3_FLOAT, M3(glm::mat3(1.0f)), F(1e-10f), nullptr, "MATH ERROR: Zero division. 1e-10"},
        {O::DIV_QUAT_FLOAT, Q(1, 0, 0, 0), F(9.99999972e-10f), nullptr, "MATH ERROR: Zero division. 1e-09"},
        {O::DIV_VEC3I, V3I(6, 7, 8), V3I(2, 0, 1), nullptr, "MATH ERROR: Zero division."},
        {O::DIV_FLOAT_MAT3X3, F(1), M3(glm::mat3(1.0f)), nullptr, "MATH ERROR: Zero division."},
        {O::DIV_FLOAT_VEC3, F(1), V3(2, 4, 0.5f), V3(0.5f, 0.25f, 2)},
        {O::DIV_FLOAT_QUAT, F(1), Q(2, 4, -1, 0.5f), Q(0.5f, 0.25f, -1, 2)},
        {O::DIV_VEC4_FLOAT, V4(1, -2, 3, inf), F(2), V4(0.5f, -1, 1.5f, inf)},
        {O::MOD_VEC3I, V3I(7, -7, 7), V3I(2, 2, 0), nullptr, "MATH ERROR: Zero division."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(opcode_name(row.opcode)) + " " + row.error);
        Harness harness;
        // The slot must already hold an object of the result type, since a typed form writes into
        // that object instead of creating one.
        const ValuePtr before = com::make_default_value(result_type(row.opcode));
        CallFrame& frame = harness.frame({before, row.left, row.right});
        EXPECT_EQ(outcome(harness, frame, harness.instruction(row.opcode, "lll", {0, 1, 2})), row.error);
        // This compares the pointers, not the values: a form that stored an equal value in a new
        // object would fail here.
        ASSERT_EQ(frame.locals[0], before) << "a typed form keeps the destination's object";
        // A failing row must not be half written. In MOD_VEC3I the divisor (2, 2, 0) allows the
        // first two components, yet none of them may reach the destination.
        if (row.expected)
            EXPECT_TRUE(same_value(frame.locals[0], row.expected));
        else
            EXPECT_TRUE(same_value(frame.locals[0], com::make_default_value(result_type(row.opcode))));
    }
}

// Locals 0 and 1 hold the same int object, so adding 2 through local 0 makes local 1 read 7 as
// well. Locals 3 and 4 share a string in the same way, but ADD_STRING puts a new object in local 3
// and local 4 keeps "ab".
TEST(TypedArithmetic, InPlaceWritesReachEverySharerWhileStringsGetANewValue)
{
    Harness harness;
    const ValuePtr shared_int = I(5);
    const ValuePtr shared_text = S("ab");
    CallFrame& frame = harness.frame({shared_int, shared_int, I(2), shared_text, shared_text, S("cd")});
    EXPECT_EQ(outcome(harness, frame, harness.instruction(O::ADD_INT, "lll", {0, 0, 2})), "");
    EXPECT_EQ(static_cast<com::Reflection::ValueINT&>(*frame.locals[1]).value, 7);

    EXPECT_EQ(outcome(harness, frame, harness.instruction(O::ADD_STRING, "lll", {3, 3, 5})), "");
    EXPECT_TRUE(same_value(frame.locals[3], S("abcd")));
    EXPECT_TRUE(same_value(frame.locals[4], S("ab")));
}

// One object serves as both operands and as the destination. Each component has to be read before
// it is overwritten, or (2, -3) / (2, -3) would not come out as (1, 1).
TEST(TypedArithmetic, AnOperandMayBeTheDestination)
{
    Harness harness;
    CallFrame& frame = harness.frame({V2I(3, -4), V2(2, -3)});
    EXPECT_EQ(outcome(harness, frame, harness.instruction(O::ADD_VEC2I, "lll", {0, 0, 0})), "");
    EXPECT_TRUE(same_value(frame.locals[0], V2I(6, -8)));
    EXPECT_EQ(outcome(harness, frame, harness.instruction(O::DIV_VEC2, "lll", {1, 1, 1})), "");
    EXPECT_TRUE(same_value(frame.locals[1], V2(1, 1)));
}

// Bytecode comes from outside: a slot of another type, an empty slot or a constant
// destination must end in a script error, never in a reinterpreted payload.
TEST(TypedArithmetic, OperandsOfTheWrongKindAreRefused)
{
    Harness harness;
    const std::uint32_t five = harness.constant(I(5));
    // Local 1 is a float, local 2 is empty and local 3 is an int. The instructions below combine
    // them so that each has at least one operand it must refuse.
    CallFrame& frame = harness.frame({I(0), F(1.5f), nullptr, I(3)});
    const auto starts_with = [](const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; };

    const std::string wrong_type = outcome(harness, frame, harness.instruction(O::ADD_INT, "lll", {0, 1, 3}));
    EXPECT_TRUE(starts_with(wrong_type, "TYPE ERROR: ")) << wrong_type;
    // The message has to name the instruction and the type that was found, so that a script's
    // author can locate the bad operand.
    EXPECT_NE(wrong_type.find("ADD_INT"), std::string::npos) << wrong_type;
    EXPECT_NE(wrong_type.find("float"), std::string::npos) << wrong_type;

    // Besides the empty operand 1, the destination and operand 2 are ints where a vec3 is needed.
    // Either kind of error is accepted, so the test does not fix the order of the checks.
    const std::string empty = outcome(harness, frame, harness.instruction(O::MUL_VEC3, "lll", {0, 2, 3}));
    EXPECT_TRUE(starts_with(empty, "NULL ERROR: ") || starts_with(empty, "TYPE ERROR: ")) << empty;

    // 3 - 3 would turn the constant into 0, so finding it still 5 shows that nothing was written.
    // Constants belong to the script, and such a write would change them for later instructions
    // too.
    const std::string into_constant = outcome(harness, frame, harness.instruction(O::SUB_INT, "cll", {five, 3, 3}));
    EXPECT_FALSE(into_constant.empty());
    EXPECT_TRUE(same_value(harness.script().constants()[five], I(5)));
    EXPECT_TRUE(same_value(frame.locals[0], I(0)));
}

} // namespace
} // namespace scr::testing
