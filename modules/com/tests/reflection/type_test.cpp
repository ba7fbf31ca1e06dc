/*
 * Pins down what belongs to each type code: its name, whether it is a reference type, and the
 * default value made for it. The tests mostly walk the codes as plain integers, so a code added in
 * the middle is covered without a new case but shifts the bounds written here. Codes 1 to 23 make
 * a value, NONE and ANY make a null pointer, and codes from beyond the range must fail the
 * invariant check.
 */
#include <gtest/gtest.h>

#include <set>

#include "com/reflection/type.hpp"
#include "com/reflection/value.hpp"
#include "utils/assumptions.hpp"

using com::Reflection::Type;

namespace {

// Casts without a check, which lets the loops walk the codes and lets a test form an invalid one.
Type code(int c) { return static_cast<Type>(c); }

TEST(TypeNames, FromNameIgnoresCaseAndNothingElse)
{
    // NONE is also the answer for unknown text, so a caller cannot tell "none" from a failed
    // lookup. Spaces are not trimmed, and "uint" is refused although UINT exists.
    const std::vector<std::pair<std::string, Type>> cases = {
        {"vec3", Type::VEC3},     {"VEC3", Type::VEC3},     {"vEc3", Type::VEC3},    {"vec3 ", Type::NONE},
        {" vec3", Type::NONE},    {"", Type::NONE},         {"float32", Type::NONE}, {"any", Type::ANY},
        {"none", Type::NONE},     {"MaT4x4", Type::MAT4X4}, {"uint", Type::NONE},    {"string\xc3\xa9", Type::NONE},
        {"object", Type::OBJECT},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(com::type_from_name(text), expected) << '"' << text << '"';
}

TEST(TypeNames, NamesAreDistinctAndRoundTripExceptUint)
{
    std::set<std::string> seen;
    for (int c = 0; c <= 24; ++c) {
        const std::string name = com::type_name(code(c));
        // insert reports false for a name already seen, which catches two codes sharing one name.
        EXPECT_TRUE(seen.insert(name).second) << name;
        if (code(c) != Type::UINT) {
            EXPECT_EQ(com::type_from_name(name), code(c)) << name;
        }
    }
    EXPECT_EQ(com::type_name(Type::MAT3X3), "mat3x3");
    EXPECT_EQ(com::type_name(Type::VEC4U), "vec4u");
    EXPECT_EQ(com::type_name(Type::ANY), "any");
}

TEST(TypeNames, ReferenceTypes)
{
    // Stops before 24 because ANY is refused, as checked below. The reference types must stay one
    // unbroken run of codes from STRING to OBJECT.
    for (int c = 0; c < 24; ++c) {
        const bool expected = c >= static_cast<int>(Type::STRING) && c <= static_cast<int>(Type::OBJECT);
        EXPECT_EQ(com::is_reference_type(code(c)), expected) << c;
    }
    EXPECT_THROW(com::is_reference_type(Type::ANY), invariant_failure);
}

TEST(TypeNames, InvalidCodesFailTheCheck)
{
    for (int c : {25, 200, 255}) {
        try {
            com::type_name(code(c));
            FAIL() << c;
        } catch (const invariant_failure& failure) {
            // The text is compared so that some other failed invariant cannot pass for the
            // rejected code.
            EXPECT_NE(std::string(failure.what()).find("Unreachable location reached."), std::string::npos);
        }
        EXPECT_THROW(com::is_reference_type(code(c)), invariant_failure);
        EXPECT_THROW(com::make_default_value(code(c)), invariant_failure);
    }
}

TEST(DefaultValues, EveryCodeMakesItsClassWithItsDefault)
{
    using namespace com::Reflection;
    EXPECT_EQ(com::make_default_value(Type::NONE), nullptr);
    EXPECT_EQ(com::make_default_value(Type::ANY), nullptr);
    for (int c = 1; c < 24; ++c) {
        ValuePtr value = com::make_default_value(code(c));
        ASSERT_NE(value, nullptr) << c;
        EXPECT_EQ(value->type(), code(c));
    }
    EXPECT_FALSE(value_cast<ValueBOOL>(com::make_default_value(Type::BOOL))->value);
    EXPECT_EQ(value_cast<ValueINT>(com::make_default_value(Type::INT))->value, 0);
    EXPECT_EQ(value_cast<ValueVEC4I>(com::make_default_value(Type::VEC4I))->value, glm::ivec4(0));
    EXPECT_EQ(value_cast<ValueVEC3>(com::make_default_value(Type::VEC3))->value, glm::vec3(0.0f));
    // glm::mat2(1.0f) puts 1 on the diagonal and 0 elsewhere, so matrices default to the identity
    // and not to zero like the vectors.
    EXPECT_EQ(value_cast<ValueMAT2X2>(com::make_default_value(Type::MAT2X2))->value, glm::mat2(1.0f));
    EXPECT_EQ(value_cast<ValueMAT3X3>(com::make_default_value(Type::MAT3X3))->value, glm::mat3(1.0f));
    EXPECT_EQ(value_cast<ValueMAT4X4>(com::make_default_value(Type::MAT4X4))->value, glm::mat4(1.0f));
    const glm::quat q = value_cast<ValueQUAT>(com::make_default_value(Type::QUAT))->value;
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_TRUE(value_cast<ValueSTRING>(com::make_default_value(Type::STRING))->value.empty());
    EXPECT_TRUE(value_cast<ValueBYTES>(com::make_default_value(Type::BYTES))->value.empty());
    EXPECT_TRUE(value_cast<ValuePATH>(com::make_default_value(Type::PATH))->value.empty());
    EXPECT_EQ(value_cast<ValueITEM>(com::make_default_value(Type::ITEM))->item(), nullptr);
    EXPECT_TRUE(value_cast<ValueARRAY>(com::make_default_value(Type::ARRAY))->value.empty());
    EXPECT_TRUE(value_cast<ValueOBJECT>(com::make_default_value(Type::OBJECT))->value.empty());
}

TEST(DefaultValues, EachCallMakesANewObject)
{
    using namespace com::Reflection;
    ValuePtr a = com::make_default_value(Type::VEC2);
    ValuePtr b = com::make_default_value(Type::VEC2);
    ASSERT_NE(a, b);
    // Values are mutable through the pointer, so a default shared between calls would show this 5
    // in b as well.
    value_cast<ValueVEC2>(a)->value.x = 5.0f;
    EXPECT_EQ(value_cast<ValueVEC2>(b)->value, glm::vec2(0.0f));
}

} // namespace
