// Implicit casts, value construction and the one float-to-int conversion.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/reflection/execution_failure.hpp"
#include "script/float_to_int.hpp"
#include "script/interpreter.hpp"
#include "script/make_value.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace com::Reflection;
using scr::Interpreter;

// Records a test failure if the value is null or not of type V. The returned reference points into
// the value, so for a temporary it must be used within the same full expression, as the calls here
// do.
template <typename V>
const typename V::payload_type& payload(const ValuePtr& value)
{
    EXPECT_TRUE(value && value->type() == V::static_type);
    return static_cast<const V&>(*value).value;
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Compares three conversions on the same inputs: to 64 bits, to a 32-bit scalar and to a 32-bit
// vector component. They agree for values that fit in 32 bits and differ beyond that.
TEST(FloatToInt, DefinedForEveryInput)
{
    // Result of the 64-bit conversion for NaN, infinities and values out of range.
    constexpr std::int64_t low64 = std::numeric_limits<std::int64_t>::min();
    // Result of the component conversion for what does not fit in 32 bits. It is also the correct
    // answer for -2147483648.0f, which fits exactly.
    constexpr std::int32_t low32 = std::numeric_limits<std::int32_t>::min();
    struct Case {
        float in;
        std::int64_t wide;
        std::int32_t cast;
        std::int32_t component;
    };
    // Fractions are cut toward zero, so -2.9 gives -2. The scalar cast keeps the low 32 bits of
    // the 64-bit result: 3000000000 wraps to -1294967296, and NaN gives 0 because the low half of
    // the smallest 64-bit integer is zero. The component conversion does not wrap and gives the
    // smallest 32-bit integer instead.
    const Case cases[] = {
        {2.9f, 2, 2, 2},
        {-2.9f, -2, -2, -2},
        {-0.0f, 0, 0, 0},
        {4294967296.0f, 4294967296LL, 0, low32}, // 2^32: low 32 bits are 0
        {3.0e9f, 3000000000LL, static_cast<std::int32_t>(3000000000u), low32},
        {-2147483648.0f, -2147483648LL, low32, low32},
        {9.3e18f, low64, 0, low32}, // beyond 2^63
        {-9.3e18f, low64, 0, low32},
        {nan, low64, 0, low32},
        {inf, low64, 0, low32},
        {-inf, low64, 0, low32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(scr::truncate_to_int64(c.in), c.wide);
        EXPECT_EQ(scr::truncate_to_int(c.in), c.cast);
        EXPECT_EQ(scr::truncate_component(c.in), c.component);
    }
}

// Covers the permitted pairs at the inputs where the outcome is not obvious.
TEST(ImplicitCast, ConvertibleEdgeCases)
{
    com::Folder item("some");
    EXPECT_EQ(payload<ValueINT>(Interpreter::implicit_cast(scr::make_value(2.9f), Type::INT)), 2);
    EXPECT_EQ(payload<ValueINT>(Interpreter::implicit_cast(scr::make_value(-2.9f), Type::INT)), -2);
    EXPECT_EQ(payload<ValueINT>(Interpreter::implicit_cast(scr::make_value(nan), Type::INT)), 0);
    // NaN is not equal to zero and therefore counts as true, whereas -0.0 below equals zero and is
    // false.
    EXPECT_TRUE(payload<ValueBOOL>(Interpreter::implicit_cast(scr::make_value(nan), Type::BOOL)));
    EXPECT_FALSE(payload<ValueBOOL>(Interpreter::implicit_cast(scr::make_value(0.0f), Type::BOOL)));
    EXPECT_FALSE(payload<ValueBOOL>(Interpreter::implicit_cast(scr::make_value(-0.0f), Type::BOOL)));
    EXPECT_TRUE(payload<ValueBOOL>(Interpreter::implicit_cast(scr::make_value(std::int32_t{-3}), Type::BOOL)));
    EXPECT_FALSE(payload<ValueBOOL>(Interpreter::implicit_cast(scr::make_value(std::int32_t{0}), Type::BOOL)));
    EXPECT_TRUE(payload<ValueBOOL>(Interpreter::implicit_cast(scr::make_value(&item), Type::BOOL)));
    // The cast gives the null pointer the item type for `make_value`. The value object itself
    // exists and only its payload is null, which makes it false rather than an error.
    EXPECT_FALSE(payload<ValueBOOL>(
        Interpreter::implicit_cast(scr::make_value(static_cast<com::ContextItem*>(nullptr)), Type::BOOL)));
    // 2^24 + 1 lies halfway between two floats and rounds to the even one, 2^24, so the cast loses
    // the last unit silently.
    EXPECT_EQ(payload<ValueFLOAT>(Interpreter::implicit_cast(scr::make_value(std::int32_t{16777217}), Type::FLOAT)),
              16777216.0f);
    EXPECT_EQ(payload<ValueVEC2>(Interpreter::implicit_cast(scr::make_value(glm::ivec2(1, -2)), Type::VEC2)),
              glm::vec2(1, -2));
    EXPECT_EQ(payload<ValueVEC3>(Interpreter::implicit_cast(scr::make_value(glm::ivec3(1, 2, 3)), Type::VEC3)),
              glm::vec3(1, 2, 3));
    // Vector components follow the component rule: NaN becomes the smallest integer here, while
    // the scalar cast of NaN above gives 0.
    EXPECT_EQ(payload<ValueVEC2I>(Interpreter::implicit_cast(scr::make_value(glm::vec2(1.9f, nan)), Type::VEC2I)),
              glm::ivec2(1, std::numeric_limits<std::int32_t>::min()));
    EXPECT_EQ(
        payload<ValueVEC3I>(Interpreter::implicit_cast(scr::make_value(glm::vec3(-1.5f, 3e9f, 7.0f)), Type::VEC3I)),
        glm::ivec3(-1, std::numeric_limits<std::int32_t>::min(), 7));

    // The text is split at each slash and empty names are kept, so "a//b/" gives four names. The
    // empty text is the exception: it gives no names at all, not one empty name.
    const std::pair<const char*, std::vector<std::string>> paths[] = {{"a//b/", {"a", "", "b", ""}},
                                                                      {"a//b", {"a", "", "b"}},
                                                                      {"a/", {"a", ""}},
                                                                      {"/a", {"", "a"}},
                                                                      {"", {}},
                                                                      {"x", {"x"}}};
    for (const auto& [text, names] : paths)
        EXPECT_EQ(payload<ValuePATH>(Interpreter::implicit_cast(scr::make_value(text), Type::PATH)), names) << text;
}

TEST(ImplicitCast, SameTypeIsTheSameObjectAndOtherPairsFail)
{
    const ValuePtr number = scr::make_value(std::int32_t{4});
    // Compares pointers: a cast to the value's own type returns the object itself, so a caller
    // shares it with the source.
    EXPECT_EQ(Interpreter::implicit_cast(number, Type::INT), number);
    EXPECT_TRUE(Interpreter::can_implicitly_cast(number, Type::INT));

    struct Refused {
        ValuePtr value;
        Type to;
        const char* message;
    };
    // Casting is not symmetric: int converts to bool, but bool does not convert to int. Text is
    // not parsed as a number, and ANY is not a valid target even though any value could be held as
    // such.
    const Refused refused[] = {
        {scr::make_value("7"), Type::INT, "Can't implicitly cast from string to int."},
        {scr::make_value(std::int32_t{7}), Type::STRING, "Can't implicitly cast from int to string."},
        {scr::make_value(1.0f), Type::VEC2, "Can't implicitly cast from float to vec2."},
        {std::make_shared<ValueBOOL>(true), Type::INT, "Can't implicitly cast from bool to int."},
        {scr::make_value(glm::vec4(1.0f)), Type::ANY, "Can't implicitly cast from vec4 to any."},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.message);
        // The query and the cast must agree, so each refused pair is tried with both.
        EXPECT_FALSE(Interpreter::can_implicitly_cast(r.value, r.to));
        // The exception is caught by hand because its message is compared too; reaching the line
        // after the cast means that nothing was thrown.
        try {
            Interpreter::implicit_cast(r.value, r.to);
            ADD_FAILURE() << "no error";
        } catch (const TypeError& error) {
            EXPECT_STREQ(error.what(), r.message);
        }
    }
    // A null value breaks a precondition and ends in an assumption failure, not in the TypeError a
    // refused pair gives.
    EXPECT_THROW(Interpreter::implicit_cast(nullptr, Type::INT), assumption_failure);
}

// Integers of other widths all become a 32-bit int: 255 from an unsigned byte stays 255, and
// 4294967297, which is 2^32 + 1, keeps its low 32 bits and becomes 1.
TEST(MakeValue, PayloadsAndTypes)
{
    EXPECT_EQ(payload<ValueINT>(scr::make_value(std::int8_t{-1})), -1);
    EXPECT_EQ(payload<ValueINT>(scr::make_value(std::uint8_t{255})), 255);
    EXPECT_EQ(payload<ValueINT>(scr::make_value(std::int64_t{4294967297})), 1);
    EXPECT_EQ(payload<ValueINT>(scr::make_value(std::int64_t{-1})), -1);
    EXPECT_EQ(payload<ValueSTRING>(scr::make_value(std::string("text"))), "text");
    EXPECT_EQ(payload<ValueBYTES>(scr::make_value(std::vector<std::uint8_t>{0, 255})),
              (std::vector<std::uint8_t>{0, 255}));
    EXPECT_EQ(payload<ValueQUAT>(scr::make_value(glm::quat(1, 0, 0, 0))).w, 1.0f);
    EXPECT_EQ(payload<ValueMAT3X3>(scr::make_value(glm::mat3(2.0f)))[1][1], 2.0f);
    EXPECT_EQ(payload<ValueMAT4X4>(scr::make_value(glm::mat4(3.0f)))[3][3], 3.0f);
    EXPECT_EQ(payload<ValueVEC4>(scr::make_value(glm::vec4(1, 2, 3, 4))).w, 4.0f);
}

} // namespace
