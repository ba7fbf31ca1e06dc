// Logic, bitwise and int ordering instructions.

#include <limits>

#include <gtest/gtest.h>

#include "arithmetic/arithmetic_support.hpp"
#include "handlers/bitwise/byte_strings.hpp"

namespace scr::testing {
namespace {

using com::Reflection::Type;
using O = Opcode;

// One row is one instruction run on a new frame: destination, left and right become locals 0, 1
// and 2, and expected is what local 0 must hold afterwards, on a refusal as well as on success. An
// empty error means that the instruction must succeed. A null destination starts local 0 empty, so
// the instruction has to put a value there itself.
struct Row {
    Opcode opcode;
    ValuePtr destination;
    ValuePtr left;
    ValuePtr right; // unused by the NOT forms
    ValuePtr expected;
    std::string error = {};
};

TEST(Bitwise, EveryFormGivesItsResult)
{
    // Three bytes against the single 0xFF show that the shorter operand counts as padded with
    // zeros at its end: AND gives 0F 00 00, OR gives FF F0 FF and XOR gives F0 F0 FF.
    const std::vector<std::uint8_t> mixed{0x0F, 0xF0, 0xFF};
    // Int shift counts act modulo 32, so 1 << 33 is 2 and 1 << -1 is 1 << 31, which is int_min.
    // Byte strings shift with byte 0 as the lowest: 80 shifted left by 1 is 00 01. A shift drops
    // one zero top byte, not all of them: 00 00 00 shifted right by 0 is 00 00. The ANY forms cut
    // a float to an int first, so 1.9 << 3 is 1 << 3, or 8.
    const std::vector<Row> rows = {
        {O::AND, B(true), B(false), B(true), B(false)},
        {O::AND, B(false), B(true), B(true), B(true)},
        {O::OR, B(false), B(true), B(false), B(true)},
        {O::OR, B(true), B(false), B(false), B(false)},
        {O::NOT, B(false), B(false), nullptr, B(true)},
        {O::BIT_AND_INT, I(0), I(12), I(10), I(8)},
        {O::BIT_OR_INT, I(0), I(12), I(10), I(14)},
        {O::BIT_XOR_INT, I(0), I(12), I(10), I(6)},
        {O::BIT_NOT_INT, I(0), I(0), nullptr, I(-1)},
        {O::BIT_SHIFT_LEFT_INT, I(0), I(1), I(33), I(2)},
        {O::BIT_SHIFT_LEFT_INT, I(0), I(1), I(-1), I(int_min)},
        {O::BIT_SHIFT_LEFT_INT, I(0), I(int_max), I(1), I(-2)},
        {O::BIT_SHIFT_RIGHT_INT, I(0), I(-8), I(1), I(-4)},
        {O::BIT_SHIFT_RIGHT_INT, I(0), I(-1), I(17), I(-1)},
        {O::BIT_AND_BYTES, nullptr, Bytes(mixed), Bytes({0xFF}), Bytes({0x0F, 0x00, 0x00})},
        {O::BIT_OR_BYTES, nullptr, Bytes(mixed), Bytes({0xFF}), Bytes({0xFF, 0xF0, 0xFF})},
        {O::BIT_XOR_BYTES, nullptr, Bytes({0xFF}), Bytes(mixed), Bytes({0xF0, 0xF0, 0xFF})},
        {O::BIT_NOT_BYTES, nullptr, Bytes({0x00, 0x5A}), nullptr, Bytes({0xFF, 0xA5})},
        {O::BIT_AND_ANY, I(7), Bytes(mixed), Bytes({0xFF}), Bytes({0x0F, 0x00, 0x00})},
        {O::BIT_OR_ANY, nullptr, Bytes(mixed), Bytes({0xFF}), Bytes({0xFF, 0xF0, 0xFF})},
        {O::BIT_XOR_ANY, nullptr, Bytes(mixed), Bytes({0xFF}), Bytes({0xF0, 0xF0, 0xFF})},
        {O::BIT_SHIFT_LEFT_BYTES, nullptr, Bytes({0x80}), I(1), Bytes({0x00, 0x01})},
        {O::BIT_SHIFT_LEFT_BYTES, nullptr, Bytes({0x01}), I(9), Bytes({0x00, 0x02})},
        {O::BIT_SHIFT_LEFT_BYTES, nullptr, Bytes({}), I(16), Bytes({0x00, 0x00})},
        {O::BIT_SHIFT_RIGHT_BYTES, nullptr, Bytes({0x00, 0x01}), I(1), Bytes({0x80})},
        {O::BIT_SHIFT_RIGHT_BYTES, nullptr, Bytes({0x00, 0x00, 0x00}), I(0), Bytes({0x00, 0x00})},
        {O::BIT_SHIFT_RIGHT_BYTES, nullptr, Bytes({0x12}), I(8), Bytes({})},
        {O::BIT_SHIFT_RIGHT_BYTES, nullptr, Bytes({0x12}), I(int_max), Bytes({})},
        {O::BIT_SHIFT_LEFT_ANY, nullptr, F(1.9f), I(3), I(8)},
        {O::BIT_SHIFT_RIGHT_ANY, nullptr, Bytes({0x00, 0x01}), I(1), Bytes({0x80})},
        {O::BIT_AND_ANY, nullptr, I(6), F(3.9f), I(2)},
        {O::BIT_NOT_ANY, nullptr, F(0.5f), nullptr, I(-1)},
        {O::LT_INT, B(false), I(-1), I(0), B(true)},
        {O::LT_INT, B(false), I(int_min), I(int_max), B(true)},
        {O::LE_INT, B(false), I(3), I(3), B(true)},
        {O::GT_INT, B(true), I(3), I(3), B(false)},
        {O::GE_INT, B(false), I(3), I(3), B(true)},
        // Refusals; operand 0 keeps its value.
        {O::BIT_AND_ANY, I(7), B(true), B(true), I(7), "TYPE ERROR: Can't do bitwise and with bool and bool."},
        {O::BIT_OR_ANY, I(7), I(1), Bytes({1}), I(7), "TYPE ERROR: Can't do bitwise or with int and bytes."},
        {O::BIT_XOR_ANY, I(7), S("a"), S("b"), I(7), "TYPE ERROR: Can't do bitwise xor with string and string."},
        {O::BIT_NOT_ANY, I(7), S("a"), nullptr, I(7), "TYPE ERROR: Can't do bitwise not with string."},
        {O::BIT_SHIFT_LEFT_ANY, I(7), V2(1, 1), I(1), I(7), "TYPE ERROR: Can't bit shift left with vec2."},
        {O::BIT_SHIFT_RIGHT_ANY, I(7), B(true), I(1), I(7), "TYPE ERROR: Can't bit shift right with bool."},
        {O::BIT_AND_ANY, I(7), nullptr, I(1), I(7), "NULL ERROR: The first operand value is none"},
        {O::BIT_AND_ANY, I(7), I(1), nullptr, I(7), "NULL ERROR: The second operand value is none"},
        {O::BIT_NOT_ANY, I(7), nullptr, nullptr, I(7), "NULL ERROR: The operand value is none"},
        {O::BIT_SHIFT_LEFT_BYTES, I(7), Bytes({1}), I(-1), I(7),
         "MATH ERROR: Can't shift bytes by a negative count -1."},
        // The run-time typed form has stored its default result before the count is refused.
        {O::BIT_SHIFT_RIGHT_ANY, I(7), Bytes({1}), I(-8), Bytes({}),
         "MATH ERROR: Can't shift bytes by a negative count -8."},
        {O::BIT_SHIFT_LEFT_BYTES, I(7), Bytes({1}), I(int_max), I(7),
         "MATH ERROR: Shifted bytes would exceed 16777216 bytes."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(opcode_name(row.opcode)) + " " + row.error);
        Harness harness;
        CallFrame& frame = harness.frame({row.destination, row.left, row.right});
        // The NOT forms have no right operand and are encoded with two operands instead of three.
        // A NOT form added to the rows must be listed here too, or it would be built with local 2
        // as an extra operand.
        const bool unary = row.opcode == O::NOT || row.opcode == O::BIT_NOT_INT || row.opcode == O::BIT_NOT_BYTES ||
            row.opcode == O::BIT_NOT_ANY;
        const Instruction instruction =
            unary ? harness.instruction(row.opcode, "ll", {0, 1}) : harness.instruction(row.opcode, "lll", {0, 1, 2});
        EXPECT_EQ(outcome(harness, frame, instruction), row.error);
        // Compared after refusals too, because the error text alone would not show that the
        // destination was overwritten before the throw.
        EXPECT_TRUE(same_value(frame.locals[0], row.expected));
    }
}

// The count, not the bytecode, decides the size of a shift result: one at the cap still
// works, one past it is refused before anything is allocated.
TEST(Bitwise, ByteShiftsStopAtTheCap)
{
    // Shifting one byte by (cap - 2) * 8 bits puts cap - 2 zero bytes below the 0x01, which makes
    // cap - 1 bytes. Another 16 bits add two bytes, giving cap + 1, and that must throw.
    const std::int32_t fitting = static_cast<std::int32_t>((detail::max_shifted_bytes - 2) * 8);
    EXPECT_EQ(detail::shift_bytes_left({0x01}, fitting).size(), detail::max_shifted_bytes - 1);
    EXPECT_THROW(detail::shift_bytes_left({0x01}, fitting + 16), com::Reflection::MathError);
}

// Local 2 is empty, so reading it would fail. false AND empty and true OR empty must still
// succeed, and each result differs from what local 0 held before. In the last step true AND empty
// needs the second operand and has to report an error.
TEST(Bitwise, AndReadsItsSecondOperandOnlyWhenTheFirstDoesNotDecide)
{
    Harness harness;
    CallFrame& frame = harness.frame({B(true), B(false), nullptr, B(true)});
    EXPECT_EQ(outcome(harness, frame, harness.instruction(O::AND, "lll", {0, 1, 2})), "");
    EXPECT_TRUE(same_value(frame.locals[0], B(false)));
    EXPECT_EQ(outcome(harness, frame, harness.instruction(O::OR, "lll", {0, 3, 2})), "");
    EXPECT_TRUE(same_value(frame.locals[0], B(true)));
    EXPECT_FALSE(outcome(harness, frame, harness.instruction(O::AND, "lll", {0, 3, 2})).empty());
}

// Local 0 is both the left input and the destination. 01 02 XOR 03 is 02 02, where the second byte
// comes from padding 03 with a zero.
TEST(Bitwise, ByteFormsMayWriteOntoAnInput)
{
    Harness harness;
    CallFrame& frame = harness.frame({Bytes({0x01, 0x02}), Bytes({0x03})});
    EXPECT_EQ(outcome(harness, frame, harness.instruction(O::BIT_XOR_BYTES, "lll", {0, 0, 1})), "");
    EXPECT_TRUE(same_value(frame.locals[0], Bytes({0x02, 0x02})));
}

// A float is accepted as the value to shift but not as the count, even when it is a whole number
// such as 2. The failure comes from an internal check, so it reads as a native error rather than a
// type error.
TEST(Bitwise, AShiftCountThatIsNoIntFailsTheCheck)
{
    Harness harness;
    CallFrame& frame = harness.frame({I(0), I(1), F(2)});
    const std::string text = outcome(harness, frame, harness.instruction(O::BIT_SHIFT_LEFT_ANY, "lll", {0, 1, 2}));
    // rfind with start position 0 can match at the very beginning only, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("NATIVE ERROR: ", 0), 0u) << text;
    EXPECT_NE(text.find("execute_BIT_SHIFT_LEFT_ANY::<lambda_2>"), std::string::npos) << text;
    EXPECT_NE(text.find("Assumption failure."), std::string::npos) << text;
}

} // namespace
} // namespace scr::testing
