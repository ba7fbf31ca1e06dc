// LT, LE, GT and GE of floats, strings and byte strings, and the run-time typed forms with
// their common type and refusals.

#include <array>
#include <limits>

#include "data/data_fixture.hpp"

namespace {

using namespace scr::testing;
using scr::Opcode;

// Runs the four ordering instructions on operand pairs and checks the bool each leaves in its
// destination. A row names only the LT opcode of its type; the other three are computed from it,
// and the four answers are read from an array in the same order. A second parameterised suite
// lists pairs of types that have no order and the message each must raise. The remaining tests
// look at none operands, bad destinations and the strictness of the typed forms.
const float nan = std::numeric_limits<float>::quiet_NaN();

// LE, GT and GE of a type follow its LT at a fixed stride.
Opcode relation(Opcode lt, int k)
{
    // Measured on the int opcodes and used for every type, so the four relations must stay grouped
    // in the order LT, LE, GT, GE with the types in the same order in each group. Then k = 0 is LT
    // itself and k = 3 is GE.
    const int stride = static_cast<int>(Opcode::LE_INT) - static_cast<int>(Opcode::LT_INT);
    return static_cast<Opcode>(static_cast<int>(lt) + k * stride);
}

struct OrderCase {
    const char* name;
    Opcode lt; // the LT form of the row's type; LE, GT and GE are run as well
    ValuePtr a;
    ValuePtr b;
    std::array<bool, 4> expected; // LT, LE, GT, GE
};

// Entries are indexed by the same k that selects the opcode, so reordering them would check an
// answer against the wrong relation.
constexpr std::array<bool, 4> less{true, true, false, false};
constexpr std::array<bool, 4> equal{false, true, false, true};
constexpr std::array<bool, 4> greater{false, false, true, true};
// The result for NaN, where all four relations are false. GE therefore cannot be worked out as the
// negation of LT, which would give true.
constexpr std::array<bool, 4> unordered{false, false, false, false};

class Ordering : public DataFixture, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(Ordering, WritesEachRelationInPlace)
{
    const OrderCase& row = GetParam();
    set(l(1), row.a);
    set(l(2), row.b);
    for (int k = 0; k < 4; ++k) {
        // Seeded with the wrong answer, so a relation that leaves the destination alone is caught.
        const ValuePtr destination = boolean(!row.expected[k]);
        set(l(0), destination);
        run(relation(row.lt, k), {l(0), l(1), l(2)});
        // The slot must keep its object; the next check then reads the result through the pointer
        // held here.
        EXPECT_EQ(get(l(0)), destination);
        EXPECT_EQ(payload<ValueBOOL>(destination), row.expected[k]) << "relation " << k;
    }
}

// Strings and byte strings are ordered by unsigned bytes: "B" (66) comes before "a" (97), and 0x7f
// before 0x80, which signed bytes would reverse. A proper prefix comes first, and a zero byte does
// not end a string, so the three bytes of "a\0b" are greater than "a".
INSTANTIATE_TEST_SUITE_P(
    Typed, Ordering,
    ::testing::Values(OrderCase{"float_nan_first", Opcode::LT_FLOAT, real(nan), real(1.0f), unordered},
                      OrderCase{"float_nan_second", Opcode::LT_FLOAT, real(1.0f), real(nan), unordered},
                      OrderCase{"float_signed_zero", Opcode::LT_FLOAT, real(-0.0f), real(0.0f), equal},
                      OrderCase{"float_less", Opcode::LT_FLOAT, real(-2.5f), real(1.0f), less},
                      OrderCase{"string_empty_first", Opcode::LT_STRING, text(""), text("a"), less},
                      OrderCase{"string_prefix_first", Opcode::LT_STRING, text("ab"), text("abc"), less},
                      OrderCase{"string_by_code", Opcode::LT_STRING, text("B"), text("a"), less},
                      OrderCase{"string_unsigned_bytes", Opcode::LT_STRING, text("\x7f"), text("\x80"), less},
                      OrderCase{"string_equal", Opcode::LT_STRING, text("same"), text("same"), equal},
                      OrderCase{"string_zero_byte", Opcode::LT_STRING, text(std::string("a\0b", 3)), text("a"),
                                greater},
                      OrderCase{"bytes_unsigned", Opcode::LT_BYTES, bytes({0x7f}), bytes({0x80}), less},
                      OrderCase{"bytes_prefix", Opcode::LT_BYTES, bytes({1, 2, 3}), bytes({1, 2}), greater},
                      OrderCase{"bytes_empty", Opcode::LT_BYTES, bytes({}), bytes({}), equal}),
    [](const auto& info) { return std::string(info.param.name); });

// Mixed numbers are ordered as floats: 1.5 against 1 is greater, where cutting it to an int would
// make them equal, and 16777217 rounds to 16777216 and so compares equal. Two ints stay exact at
// both ends of the range, where ordering by subtraction would overflow.
INSTANTIATE_TEST_SUITE_P(
    RunTime, Ordering,
    ::testing::Values(OrderCase{"int_float", Opcode::LT_ANY, integer(1), real(1.5f), less},
                      OrderCase{"float_int", Opcode::LT_ANY, real(1.5f), integer(1), greater},
                      OrderCase{"int_float_equal", Opcode::LT_ANY, integer(2), real(2.0f), equal},
                      OrderCase{"int_nearest_float", Opcode::LT_ANY, integer(16777217), real(16777216.0f), equal},
                      OrderCase{"ints_extremes", Opcode::LT_ANY, integer(std::numeric_limits<std::int32_t>::min()),
                                integer(std::numeric_limits<std::int32_t>::max()), less},
                      OrderCase{"float_nan", Opcode::LT_ANY, real(nan), integer(0), unordered},
                      OrderCase{"strings", Opcode::LT_ANY, text("\x80"), text("\x7f"), greater},
                      OrderCase{"bytes", Opcode::LT_ANY, bytes({}), bytes({0}), less}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    ValuePtr a;
    ValuePtr b;
    // The types are named in operand order, left one first.
    const char* message;
};

class OrderingRefusal : public DataFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(OrderingRefusal, RaisesTypeErrorAndKeepsTheDestination)
{
    const RefusalCase& row = GetParam();
    set(l(0), boolean(true));
    set(l(1), row.a);
    set(l(2), row.b);
    // Covers the operands as well, so a refused comparison may not leave a converted value behind
    // in their slots.
    const auto before = snapshot({l(0), l(1), l(2)});
    // The four relations must give the same message, whichever was asked for.
    for (const Opcode opcode : {Opcode::LT_ANY, Opcode::LE_ANY, Opcode::GT_ANY, Opcode::GE_ANY})
        expect_failure(type_error(row.message), [&] { run(opcode, {l(0), l(1), l(2)}); });
    EXPECT_TRUE(unchanged({l(0), l(1), l(2)}, before));
}

// Having equality is not enough for an order: two bools, two vec2 values and two arrays are
// refused, and so is a path against a string, a pair that EQ_ANY can compare.
INSTANTIATE_TEST_SUITE_P(
    Rows, OrderingRefusal,
    ::testing::Values(RefusalCase{"bools", boolean(true), boolean(false), "Can't compare bool and bool."},
                      RefusalCase{"int_bool", integer(1), boolean(true), "Can't compare int and bool."},
                      RefusalCase{"string_bytes", text("a"), bytes({'a'}), "Can't compare string and bytes."},
                      RefusalCase{"path_string", path({"a"}), text("a"), "Can't compare path and string."},
                      RefusalCase{"int_string", integer(1), text("1"), "Can't compare int and string."},
                      RefusalCase{"vectors", vector(glm::vec2(0)), vector(glm::vec2(1)),
                                  "Can't compare vec2 and vec2."},
                      RefusalCase{"arrays", array({}), array({}), "Can't compare array and array."}),
    [](const auto& info) { return std::string(info.param.name); });

class OrderingChecks : public DataFixture {};

TEST_F(OrderingChecks, NoneOperandsAndDestinationsAreRefused)
{
    set(l(0), boolean(true));
    set(l(1), integer(1));
    expect_failure(null_error("The second operand value is none"), [&] { run(Opcode::LT_ANY, {l(0), l(1), l(3)}); });
    // Both operands are none, and the first one is reported.
    expect_failure(null_error("The first operand value is none"), [&] { run(Opcode::LT_ANY, {l(0), l(3), l(3)}); });
    EXPECT_TRUE(payload<ValueBOOL>(get(l(0))));
    // Slot l(3) is never set, so here the destination itself is none.
    expect_assumption("scr::Interpreter::execute_GE_ANY::<lambda_1>::operator ()", [&] {
        run(Opcode::GE_ANY, {l(3), l(1), l(1)});
    });
    set(l(0), real(0.0f));
    // The destination is a float and the first operand none; the destination is reported, so LE
    // checks it before the operands.
    expect_assumption("scr::Interpreter::execute_LE_ANY::<lambda_2>::operator ()", [&] {
        run(Opcode::LE_ANY, {l(0), l(3), l(1)});
    });
}

TEST_F(OrderingChecks, TypedFormsCheckTheirOperands)
{
    set(l(0), boolean(false));
    set(l(1), text("a"));
    set(l(2), bytes({'a'}));
    // The bytes are the same on both sides, but the typed form does not accept bytes in place of a
    // string.
    expect_kind<TypeError>([&] { run(Opcode::LT_STRING, {l(0), l(1), l(2)}); });
    expect_kind<NullError>([&] { run(Opcode::GE_FLOAT, {l(0), l(3), l(3)}); });
    set(c(0), boolean(false));
    // A constant may not be a destination, even when it holds a bool.
    expect_kind<InvalidInstructionError>([&] { run(Opcode::GT_STRING, {c(0), l(1), l(1)}); });
}

} // namespace
