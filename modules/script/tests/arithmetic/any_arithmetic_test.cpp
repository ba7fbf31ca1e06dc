// Run-time typed ADD_ANY ... MOD_ANY: promotion, exchange, conversion and what operand 0
// holds after each failing step.

#include <limits>

#include <gtest/gtest.h>

#include "arithmetic/arithmetic_support.hpp"

namespace scr::testing {
namespace {

using com::Reflection::Type;
using O = Opcode;

// Expected wherever a matrix component of zero divides a number.
const float inf = std::numeric_limits<float>::infinity();

// What operand 0 holds afterwards: the result, a new default of a type, or its old value.
struct Row {
    Opcode opcode;
    ValuePtr left;
    ValuePtr right;
    ValuePtr expected; // the result; null when the row fails
    // Empty means success, which is also what outcome returns when nothing is thrown.
    std::string error = {};
    // As NONE is the marker for an untouched slot, a row can't expect a stored default of type
    // NONE.
    Type left_in_slot = Type::NONE; // failing rows: the default stored before the failure, NONE for untouched
};

// Each row runs one instruction whose destination, left and right operands are locals 0, 1 and 2.
// Failing rows also pin down how far the handler got: some must leave the destination alone,
// others must have replaced it with a default before the error.
TEST(AnyArithmetic, PromotesConvertsAndComputesAsTheTypedForm)
{
    glm::mat3 product_left(1.0f), product_right(1.0f);
    // These columns make the order of the factors visible: left times right starts with column (2,
    // 2, 0), right times left with (2, 1, 0).
    product_left[0] = {1, 1, 0};
    product_right[0] = {2, 0, 0};
    // The zeros off the diagonal are expected to divide to infinity, whereas a zero component in a
    // vector or quaternion divisor is expected to fail.
    glm::mat3 zeros_with_diagonal(1.0f);
    // Integers wrap and truncate toward zero: 2147483647 + 1 is int_min, and -7 / 2 is -3 with
    // remainder -1. MOD_ANY truncates floats first, so 7.9 mod 2.5 is 7 mod 2, which is 1, and a
    // divisor of 0.5 becomes 0 and fails. Adding 1.5 and "x" names string before float, because
    // the operands were exchanged. Dividing quaternions reports a zero component before it refuses
    // the pair of types.
    const std::vector<Row> rows = {
        {O::ADD_ANY, I(2), F(0.5f), F(2.5f)},
        {O::ADD_ANY, I(2147483647), I(1), I(int_min)},
        {O::ADD_ANY, I(1), V3(1, 2, 3), V3(2, 3, 4)},
        {O::ADD_ANY, V3(1, 2, 3), I(1), V3(2, 3, 4)},
        {O::SUB_ANY, F(1), V2(0.25f, 3), V2(0.75f, -2)},
        {O::SUB_ANY, V2(0.25f, 3), F(1), V2(-0.75f, 2)},
        {O::ADD_ANY, V2I(1, 2), V2(0.5f, 0.5f), V2(1.5f, 2.5f)},
        {O::ADD_ANY, V2I(1, 2), I(1), V2I(2, 3)},
        {O::ADD_ANY, V2I(1, 2), F(1), V2(2, 3)},
        {O::SUB_ANY, I(10), V2I(1, 2), V2I(9, 8)},
        {O::ADD_ANY, S("ab"), S("cd"), S("abcd")},
        {O::MUL_ANY, Q(0, 1, 0, 0), V3(0, 1, 0), V3(0, -1, 0)},
        {O::MUL_ANY, M3(product_left), M3(product_right), M3(product_left * product_right)},
        {O::MUL_ANY, M4(glm::mat4(2.0f)), V4(1, 2, 3, 1), V4(2, 4, 6, 2)},
        {O::MUL_ANY, F(2), Q(1, 2, 3, 4), Q(2, 4, 6, 8)},
        {O::DIV_ANY, I(7), I(2), I(3)},
        {O::DIV_ANY, I(-7), I(2), I(-3)},
        {O::DIV_ANY, I(7), F(2), F(3.5f)},
        {O::DIV_ANY, I(int_min), I(-1), I(int_min)},
        {O::MOD_ANY, I(int_min), I(-1), I(0)},
        {O::MOD_ANY, I(-7), I(2), I(-1)},
        {O::MOD_ANY, F(7.9f), F(2.5f), I(1)},
        {O::MOD_ANY, V2(7.5f, 9), I(4), V2I(3, 1)},
        {O::DIV_ANY, F(1), M3(zeros_with_diagonal),
         M3(glm::mat3(glm::vec3(1, inf, inf), glm::vec3(inf, 1, inf), glm::vec3(inf, inf, 1)))},
        // Failures, with what operand 0 holds afterwards.
        {O::ADD_ANY, V2I(1, 2), V3I(1, 2, 3), nullptr, "TYPE ERROR: Can't add vec2i and vec3i.", Type::VEC3I},
        {O::ADD_ANY, F(1.5f), S("x"), nullptr, "TYPE ERROR: Can't add string and float.", Type::STRING},
        {O::ADD_ANY, B(true), I(1), nullptr, "TYPE ERROR: Can't add bool and int."},
        {O::ADD_ANY, com::Reflection::make_value(std::uint32_t{1}), I(1), nullptr,
         "TYPE ERROR: Can't add uint and int."},
        {O::MUL_ANY, V3(0, 1, 0), Q(1, 0, 0, 0), nullptr, "TYPE ERROR: Can't multiply vec3 and quat.", Type::QUAT},
        {O::DIV_ANY, F(1), F(1e-10f), nullptr, "MATH ERROR: Zero division.", Type::FLOAT},
        {O::DIV_ANY, V3(1, 1, 1), V3(2, 0, 1), nullptr, "MATH ERROR: Zero division.", Type::VEC3},
        {O::DIV_ANY, F(1), Q(1, 0, 1, 1), nullptr, "MATH ERROR: Zero division.", Type::QUAT},
        {O::DIV_ANY, Q(1, 1, 1, 1), Q(1, 2, 3, 4), nullptr, "TYPE ERROR: Can't divide quat and quat.", Type::QUAT},
        {O::DIV_ANY, Q(1, 1, 1, 1), Q(1, 0, 3, 4), nullptr, "MATH ERROR: Zero division.", Type::QUAT},
        {O::MOD_ANY, I(1), F(0.5f), nullptr, "MATH ERROR: Zero division.", Type::INT},
        {O::MOD_ANY, V4(1, 2, 3, 4), I(2), nullptr, "TYPE ERROR: Can't mod vec4 and int."},
        {O::SUB_ANY, S("a"), S("b"), nullptr, "TYPE ERROR: Can't subtract string and string."},
        {O::ADD_ANY, nullptr, nullptr, nullptr, "NULL ERROR: The first operand value is none"},
        {O::MUL_ANY, I(1), nullptr, nullptr, "NULL ERROR: The second operand value is none"},
    };
    for (const Row& row : rows) {
        // All rows share the checks below, so a failure message has to name the opcode and error
        // of its row.
        SCOPED_TRACE(std::string(opcode_name(row.opcode)) + " " + row.error);
        // A new harness per row keeps frames and slots of earlier rows out of this one.
        Harness harness;
        // No row expects -99, and the pointer is kept to tell the old object from a new one.
        const ValuePtr before = I(-99);
        CallFrame& frame = harness.frame({before, row.left, row.right});
        EXPECT_EQ(outcome(harness, frame, harness.instruction(row.opcode, "lll", {0, 1, 2})), row.error);
        if (row.expected) {
            EXPECT_TRUE(same_value(frame.locals[0], row.expected));
        } else if (row.left_in_slot == Type::NONE) {
            // This compares pointers, so even a new object with an equal value would fail.
            EXPECT_EQ(frame.locals[0], before);
        } else {
            // The default has to be a new object; one written into the old object would keep the
            // pointer and fail here.
            EXPECT_NE(frame.locals[0], before);
            EXPECT_TRUE(same_value(frame.locals[0], com::make_default_value(row.left_in_slot)));
        }
    }
}

// One object sits in both locals, and local 0 is the destination as well as both operands. The sum
// 5 + 5 has to land in a new object: written in place, it would turn local 1 into 10 too.
TEST(AnyArithmetic, ReplacesTheSlotSoSharersKeepTheirValue)
{
    Harness harness;
    const ValuePtr five = I(5);
    CallFrame& frame = harness.frame({five, five});
    EXPECT_EQ(outcome(harness, frame, harness.instruction(O::ADD_ANY, "lll", {0, 0, 0})), "");
    EXPECT_TRUE(same_value(frame.locals[0], I(10)));
    EXPECT_TRUE(same_value(frame.locals[1], I(5)));
}

} // namespace
} // namespace scr::testing
