// Typed casts and CAST_ANY: results, where they land (in place or a new object) and refusals.

#include <cmath>
#include <limits>

#include "data_fixture.hpp"

namespace {

using namespace scr::testing;
using com::Reflection::Type;

// One typed cast that writes into an existing object. In each row the destination starts with a
// payload other than the expected one, so a cast that did nothing would fail.
struct InPlaceCase {
    const char* name;
    scr::Opcode opcode;
    ValuePtr destination;
    ValuePtr source;
    ValuePtr expected;
};

class InPlaceCast : public DataFixture, public ::testing::WithParamInterface<InPlaceCase> {};

// The destination object stays in its slot and takes the converted payload.
TEST_P(InPlaceCast, ConvertsIntoTheDestinationObject)
{
    const InPlaceCase& row = GetParam();
    set(l(0), row.destination);
    set(l(1), row.source);
    // Holding the former object keeps its address from being reused, so equal pointers below do
    // mean the same object.
    const ValuePtr before = get(l(0));
    // The destination slot comes first in the operand list, the source second.
    run(row.opcode, {l(0), l(1)});
    EXPECT_EQ(get(l(0)).get(), before.get());
    // Compares type and contents rather than pointers, since `expected` is an object of its own.
    EXPECT_TRUE(same_payload(get(l(0)), row.expected)) << text_of(get(l(0)));
}

// NaN casts to true because it does not equal 0, whereas -0.0 does equal 0 and casts to false.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// Floats lose their fraction towards zero: -2.9 gives -2. Scalar 3e9 wraps modulo 2^32 to
// 3000000000 - 4294967296 = -1294967296, and NaN or infinity gives 0. The vector cast differs:
// both NaN and 3e9 become the lowest int32, so scalar and vector conversions can't share one
// helper. 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even one, 16777216.
INSTANTIATE_TEST_SUITE_P(
    Rows, InPlaceCast,
    ::testing::Values(
        InPlaceCase{"int_bool_zero", scr::Opcode::CAST_INT_BOOL, boolean(true), integer(0), boolean(false)},
        InPlaceCase{"int_bool_negative", scr::Opcode::CAST_INT_BOOL, boolean(false), integer(-7), boolean(true)},
        InPlaceCase{"float_bool_nan", scr::Opcode::CAST_FLOAT_BOOL, boolean(false), real(nan), boolean(true)},
        InPlaceCase{"float_bool_negative_zero", scr::Opcode::CAST_FLOAT_BOOL, boolean(true), real(-0.0f),
                    boolean(false)},
        InPlaceCase{"item_bool_no_item", scr::Opcode::CAST_ITEM_BOOL, boolean(true), item(nullptr), boolean(false)},
        InPlaceCase{"bool_int", scr::Opcode::CAST_BOOL_INT, integer(9), boolean(true), integer(1)},
        InPlaceCase{"float_int_truncates", scr::Opcode::CAST_FLOAT_INT, integer(0), real(-2.9f), integer(-2)},
        InPlaceCase{"float_int_wraps", scr::Opcode::CAST_FLOAT_INT, integer(0), real(3e9f),
                    integer(static_cast<std::int32_t>(3000000000LL - 4294967296LL))},
        InPlaceCase{"float_int_nan", scr::Opcode::CAST_FLOAT_INT, integer(5), real(nan), integer(0)},
        InPlaceCase{"float_int_infinity", scr::Opcode::CAST_FLOAT_INT, integer(5), real(-inf), integer(0)},
        InPlaceCase{"int_float_nearest", scr::Opcode::CAST_INT_FLOAT, real(0), integer(16777217), real(16777216.0f)},
        InPlaceCase{"vec2_vec2i_out_of_range", scr::Opcode::CAST_VEC2_VEC2I, vector(glm::ivec2(1)),
                    vector(glm::vec2(nan, 3e9f)), vector(glm::ivec2(std::numeric_limits<std::int32_t>::min()))},
        InPlaceCase{"vec3_vec3i", scr::Opcode::CAST_VEC3_VEC3I, vector(glm::ivec3(0)),
                    vector(glm::vec3(1.5f, -1.5f, 2.0f)), vector(glm::ivec3(1, -1, 2))},
        InPlaceCase{"vec2i_vec2", scr::Opcode::CAST_VEC2I_VEC2, vector(glm::vec2(0)), vector(glm::ivec2(3, -4)),
                    vector(glm::vec2(3, -4))},
        InPlaceCase{"vec3i_vec3", scr::Opcode::CAST_VEC3I_VEC3, vector(glm::vec3(0)), vector(glm::ivec3(1, 2, 3)),
                    vector(glm::vec3(1, 2, 3))}),
    [](const auto& info) { return std::string(info.param.name); });

// One cast that builds a new object. No destination is listed because the test puts a string there
// for each row, whatever the target type.
struct NewValueCase {
    const char* name;
    scr::Opcode opcode;
    ValuePtr source;
    ValuePtr expected;
};

class NewValueCast : public DataFixture, public ::testing::WithParamInterface<NewValueCase> {};

// The slot gets a new object; whoever held the former one keeps it unchanged.
TEST_P(NewValueCast, ReplacesTheSlot)
{
    const NewValueCase& row = GetParam();
    // Kept here as well as in the slot, so its text can be read after the slot has moved on.
    const ValuePtr former = text("former");
    set(l(0), former);
    set(l(1), row.source);
    run(row.opcode, {l(0), l(1)});
    // `former` is still alive, so a new object can't happen to have its address. The assertion
    // stops the test early, since the remaining checks assume a replaced slot.
    ASSERT_NE(get(l(0)).get(), former.get());
    EXPECT_EQ(payload<ValueSTRING>(former), "former");
    EXPECT_TRUE(same_payload(get(l(0)), row.expected)) << text_of(get(l(0)));
}

// Floats take the shorter of fixed and scientific notation, and fixed on a tie: 0.001 and 1e-03
// both have five characters, so "0.001" wins, while 0.0001 has six against five for "1e-04". An
// empty first name in a path stands for the leading slash, so "/" gives two empty names, but ""
// gives no names at all. String bytes turn into signed ints (0xff is -1), those of a bytes value
// into unsigned ones (255). The literal "\xff" "A" is split because A would otherwise be read as
// another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Rows, NewValueCast,
    ::testing::Values(
        NewValueCase{"bool_string", scr::Opcode::CAST_BOOL_STRING, boolean(false), text("false")},
        NewValueCase{"int_string", scr::Opcode::CAST_INT_STRING, integer(-2147483647 - 1), text("-2147483648")},
        NewValueCase{"float_one", scr::Opcode::CAST_FLOAT_STRING, real(1.0f), text("1")},
        NewValueCase{"float_tenth", scr::Opcode::CAST_FLOAT_STRING, real(0.1f), text("0.1")},
        NewValueCase{"float_quarter", scr::Opcode::CAST_FLOAT_STRING, real(-2.25f), text("-2.25")},
        NewValueCase{"float_2_17", scr::Opcode::CAST_FLOAT_STRING, real(131072.0f), text("131072")},
        NewValueCase{"float_million", scr::Opcode::CAST_FLOAT_STRING, real(1e6f), text("1e+06")},
        NewValueCase{"float_thousandth", scr::Opcode::CAST_FLOAT_STRING, real(0.001f), text("0.001")},
        NewValueCase{"float_ten_thousandth", scr::Opcode::CAST_FLOAT_STRING, real(0.0001f), text("1e-04")},
        NewValueCase{"float_negative_zero", scr::Opcode::CAST_FLOAT_STRING, real(-0.0f), text("-0")},
        NewValueCase{"float_nan", scr::Opcode::CAST_FLOAT_STRING, real(-nan), text("nan")},
        NewValueCase{"float_infinity", scr::Opcode::CAST_FLOAT_STRING, real(-inf), text("-inf")},
        NewValueCase{"bytes_string", scr::Opcode::CAST_BYTES_STRING, bytes({104, 0, 255}),
                     text(std::string("h\0\xff", 3))},
        NewValueCase{"absolute_path_string", scr::Opcode::CAST_PATH_STRING, path({"", "a", "b"}), text("/a/b")},
        NewValueCase{"empty_path_string", scr::Opcode::CAST_PATH_STRING, path({}), text("")},
        NewValueCase{"array_string", scr::Opcode::CAST_ARRAY_STRING, array({integer(104), integer(105)}), text("hi")},
        NewValueCase{"string_bytes", scr::Opcode::CAST_STRING_BYTES, text("\xff"), bytes({255})},
        NewValueCase{"array_bytes", scr::Opcode::CAST_ARRAY_BYTES, array({integer(0), integer(255)}), bytes({0, 255})},
        NewValueCase{"string_path_absolute", scr::Opcode::CAST_STRING_PATH, text("/a/b"), path({"", "a", "b"})},
        NewValueCase{"string_path_double_slash", scr::Opcode::CAST_STRING_PATH, text("a//b"), path({"a", "", "b"})},
        NewValueCase{"string_path_trailing", scr::Opcode::CAST_STRING_PATH, text("a/"), path({"a", ""})},
        NewValueCase{"string_path_slash", scr::Opcode::CAST_STRING_PATH, text("/"), path({"", ""})},
        NewValueCase{"string_path_empty", scr::Opcode::CAST_STRING_PATH, text(""), path({})},
        NewValueCase{"array_path", scr::Opcode::CAST_ARRAY_PATH, array({text("a"), text("")}), path({"a", ""})},
        NewValueCase{"string_array_signed", scr::Opcode::CAST_STRING_ARRAY,
                     text("\xff"
                          "A"),
                     array({integer(-1), integer(65)})},
        NewValueCase{"bytes_array_unsigned", scr::Opcode::CAST_BYTES_ARRAY, bytes({255}), array({integer(255)})},
        NewValueCase{"path_array", scr::Opcode::CAST_PATH_ARRAY, path({"a", ""}), array({text("a"), text("")})}),
    [](const auto& info) { return std::string(info.param.name); });

// One cast from an array that meets an element it can't take, with the exact error and the partial
// result.
struct RefusedCase {
    const char* name;
    scr::Opcode opcode;
    ValuePtr source;
    Failure failure;
    ValuePtr left; // what the destination holds afterwards
};

class RefusedElement : public DataFixture, public ::testing::WithParamInterface<RefusedCase> {};

// These casts store their result before filling it: the elements before the bad one stay.
TEST_P(RefusedElement, KeepsWhatWasBuilt)
{
    // The destination starts as an int, a type none of these casts produces, so finding `left`
    // there proves that the result was stored before the failure.
    const RefusedCase& row = GetParam();
    set(l(0), integer(0));
    set(l(1), row.source);
    expect_failure(row.failure, [&] { run(row.opcode, {l(0), l(1)}); });
    // Read after the failure was caught: for {104, 256} the slot holds "h", the one character
    // converted before 256 was refused.
    EXPECT_TRUE(same_payload(get(l(0)), row.left)) << text_of(get(l(0)));
}

// If the first element is the bad one, the slot holds an empty value of the target type. If the
// second is, it holds one converted element: {1, none} leaves "\x01" and {"a", "b/c"} leaves the
// path with "a". A name with a slash is refused because the path's text form would read back as
// two names.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedElement,
    ::testing::Values(RefusedCase{"string_above_255", scr::Opcode::CAST_ARRAY_STRING,
                                  array({integer(104), integer(256)}),
                                  type_error("256-value must be between 0 and 255 to be cast to a string."), text("h")},
                      RefusedCase{"string_float_element", scr::Opcode::CAST_ARRAY_STRING, array({real(1.5f)}),
                                  type_error("Array element must be a int to be cast to a string."), text("")},
                      RefusedCase{"string_none_element", scr::Opcode::CAST_ARRAY_STRING, array({integer(1), nullptr}),
                                  null_error("Array element is none and can't be cast to a string."), text("\x01")},
                      RefusedCase{"bytes_negative", scr::Opcode::CAST_ARRAY_BYTES, array({integer(-1)}),
                                  type_error("-1-value must be between 0 and 255 to be cast to a bytes."), bytes({})},
                      RefusedCase{"bytes_text_element", scr::Opcode::CAST_ARRAY_BYTES, array({text("a")}),
                                  type_error("Array element must be a int to be cast to a bytes."), bytes({})},
                      RefusedCase{"bytes_none_element", scr::Opcode::CAST_ARRAY_BYTES, array({nullptr}),
                                  null_error("Array element is none and can't be cast to a bytes."), bytes({})},
                      RefusedCase{"path_slash", scr::Opcode::CAST_ARRAY_PATH, array({text("a"), text("b/c")}),
                                  type_error("value (b/c) can't contain / to be cast to a path."), path({"a"})},
                      RefusedCase{"path_int_element", scr::Opcode::CAST_ARRAY_PATH, array({integer(1)}),
                                  type_error("Array element must be a string to be cast to a path."), path({})},
                      RefusedCase{"path_none_element", scr::Opcode::CAST_ARRAY_PATH, array({nullptr}),
                                  null_error("Array element is none and can't be cast to a path."), path({})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataFixture, PathThroughStringKeepsItsNames)
{
    set(l(0), path({"", "a", "", "b"}));
    // Gives "/a//b": the first empty name becomes the leading slash, the inner one the double
    // slash. Splitting at each slash then restores all four names.
    run(scr::Opcode::CAST_PATH_STRING, {l(1), l(0)});
    run(scr::Opcode::CAST_STRING_PATH, {l(2), l(1)});
    EXPECT_TRUE(same_payload(get(l(2)), path({"", "a", "", "b"})));
}

// A slot read as the source and replaced by the result: the source is held until read out.
TEST_F(DataFixture, CastIntoItsOwnSourceSlot)
{
    set(l(0), text("x/y"));
    // Storing the new path drops the slot's reference to "x/y", so the cast has to keep the string
    // alive by itself while it still reads from it.
    run(scr::Opcode::CAST_STRING_PATH, {l(0), l(0)});
    EXPECT_TRUE(same_payload(get(l(0)), path({"x", "y"})));
}

// --- CAST_ANY ---------------------------------------------------------------------------------

TEST_F(DataFixture, CastAnyToStringReplacesTheObject)
{
    // One string object placed in two slots, so a write into the object would show through l(2).
    const ValuePtr old_text = text("old");
    set(l(0), old_text);
    set(l(2), old_text);
    set(l(1), integer(42));
    // CAST_ANY has no type operand: the string now in l(0) is what makes the target a string.
    run(scr::Opcode::CAST_ANY, {l(0), l(1)});
    EXPECT_EQ(payload<ValueSTRING>(get(l(0))), "42");
    EXPECT_EQ(payload<ValueSTRING>(get(l(2))), "old");
}

TEST_F(DataFixture, CastAnyToBoolChangesTheSharedObject)
{
    set(l(0), boolean(false));
    // l(2) now refers to the same bool object as l(0).
    run(scr::Opcode::COPY_REF, {l(2), l(0)});
    set(l(1), integer(3));
    // A bool target is converted in place, so 3 becomes true inside the shared object and l(2)
    // sees it. The string case above leaves the other slot alone.
    run(scr::Opcode::CAST_ANY, {l(0), l(1)});
    EXPECT_TRUE(payload<ValueBOOL>(get(l(2))));
    EXPECT_EQ(get(l(0)).get(), get(l(2)).get());
}

TEST_F(DataFixture, CastAnyBetweenEqualTypes)
{
    set(l(0), array({}));
    set(l(1), array({integer(1)}));
    run(scr::Opcode::CAST_ANY, {l(0), l(1)});
    // With arrays on both sides there is nothing to convert, and the slot takes the source object
    // itself; a later change to the array shows through both slots.
    EXPECT_EQ(get(l(0)).get(), get(l(1)).get());

    set(l(2), vector(glm::vec3(0)));
    set(l(3), vector(glm::vec3(1, 2, 3)));
    run(scr::Opcode::CAST_ANY, {l(2), l(3)});
    // Vectors of equal type are copied by payload instead, so the two slots stay independent.
    EXPECT_NE(get(l(2)).get(), get(l(3)).get());
    EXPECT_TRUE(same_payload(get(l(2)), vector(glm::vec3(1, 2, 3))));
}

TEST_F(DataFixture, CastAnyRefusals)
{
    set(l(0), integer(7));
    set(l(1), text("12"));
    // Even a string of digits is not parsed; the pair string to int has no cast at all.
    expect_failure(type_error("Can't cast from string to int."), [&] { run(scr::Opcode::CAST_ANY, {l(0), l(1)}); });
    set(l(2), nullptr);
    // The source is checked for none before a cast for the pair is chosen.
    expect_failure(null_error("The source value is none"), [&] { run(scr::Opcode::CAST_ANY, {l(0), l(2)}); });
    // Both refusals came before any write, so the destination still holds 7.
    EXPECT_EQ(payload<ValueINT>(get(l(0))), 7);
    // No destination value to take the type from: the program's own check fails.
    set(l(3), nullptr);
    // The target type is read from the object in the destination, so an empty slot leaves nothing
    // to choose a cast by. This surfaces as assumption_failure, not as one of the script errors
    // above.
    EXPECT_THROW(run(scr::Opcode::CAST_ANY, {l(3), l(0)}), assumption_failure);
}

TEST_F(DataFixture, CastAnyRunsTheTypedCastOfThePair)
{
    set(l(0), integer(0));
    set(l(1), real(-2.9f));
    // The same truncation as the direct CAST_FLOAT_INT row: -2.9 gives -2.
    run(scr::Opcode::CAST_ANY, {l(0), l(1)});
    EXPECT_EQ(payload<ValueINT>(get(l(0))), -2);
    set(l(2), path({}));
    set(l(3), text("a/b"));
    // An empty path is enough as destination, because its type matters here and not its contents.
    run(scr::Opcode::CAST_ANY, {l(2), l(3)});
    EXPECT_TRUE(same_payload(get(l(2)), path({"a", "b"})));
}

// --- operands the typed casts don't trust ------------------------------------------------------

TEST_F(DataFixture, TypedCastsCheckTheirOperands)
{
    set(l(0), boolean(false));
    set(l(1), real(1.0f));
    // A typed cast names its source type in the opcode, yet it still checks the object: a float
    // where an int is expected is a TypeError.
    expect_kind<com::Reflection::TypeError>([&] { run(scr::Opcode::CAST_INT_BOOL, {l(0), l(1)}); });
    set(l(2), nullptr);
    // A none source is told apart from one of the wrong type.
    expect_kind<com::Reflection::NullError>([&] { run(scr::Opcode::CAST_INT_BOOL, {l(0), l(2)}); });
    // A constant destination would change the constant for every later run.
    set(c(0), boolean(false));
    set(l(3), integer(1));
    expect_kind<com::Reflection::ExecutionFailure>([&] { run(scr::Opcode::CAST_INT_BOOL, {c(0), l(3)}); });
    // The source 1 would have turned it into true, so false shows that the refusal came before the
    // write.
    EXPECT_FALSE(payload<ValueBOOL>(get(c(0))));
}

} // namespace
