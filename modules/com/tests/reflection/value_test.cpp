/*
 * Covers comparing, copying, casting and releasing of reflected values, from single numbers to
 * nested arrays and objects. Values are held by shared pointers and can be changed in place, so
 * the copy tests write through one side and look at the other to see what is shared. Containers
 * can also hold themselves or nest very deeply. For those the tests fix which operations end
 * normally, which raise RecursionError, and that the release of a long chain does not depend on
 * the call stack.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "com/reflection/execution_failure.hpp"
#include "com/reflection/value.hpp"

using namespace com::Reflection;

namespace {

ValuePtr f(float x) { return make_value(x); }
ValuePtr i(std::int32_t x) { return make_value(x); }
ValuePtr array(std::vector<ValuePtr> elements) { return std::make_shared<ValueARRAY>(std::move(elements)); }
ValuePtr object(ValueOBJECT::payload_type members) { return std::make_shared<ValueOBJECT>(std::move(members)); }
// Takes w first, as glm's constructor does, so quat(1, 0, 0, 0) is the identity rotation.
glm::quat quat(float w, float x, float y, float z) { return glm::quat(w, x, y, z); }

// a must not be null because equals is called on it; b may be null and then stands for an absent
// value.
struct EqualsCase {
    const char* what;
    ValuePtr a;
    ValuePtr b;
    bool equal;
};

TEST(ValueEquals, Table)
{
    // The difference of two equal infinities is NaN, and an ordered comparison with NaN is false,
    // so a tolerance test on the difference cannot call them equal.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    glm::mat4 m(1.0f);
    glm::mat4 m_near = m;
    // glm indexes the column first, so this is row 2 of column 3. The entry starts at 0, and the
    // step of 0.000009 stays just below the tolerance of 0.00001.
    m_near[3][2] += 0.000009f;
    glm::mat4 m_far = m;
    m_far[3][2] += 0.00002f;
    // The tolerance is absolute and exclusive: a difference of 0.00001 is already too much.
    // Neighbouring floats at 128 lie 2^-16, about 0.0000153, apart, so from there on only
    // identical values are equal. Types are not converted, hence 1.0f differs from 1, also inside
    // arrays. Quaternions compare by component, so q and -q differ although they describe the same
    // rotation. The strings with a zero inside are built with a length of 3; without it both would
    // end at "a" and be equal.
    const std::vector<EqualsCase> cases = {
        {"float within tolerance", f(0.0f), f(0.0000099f), true},
        {"float at tolerance", f(0.0f), f(0.00001f), false},
        {"float negative side", f(0.0f), f(-0.0000099f), true},
        {"large neighbours", f(128.0f), f(std::nextafter(128.0f, 200.0f)), false},
        {"nan", f(nan), f(nan), false},
        {"infinity", f(inf), f(inf), false},
        {"float vs int", f(1.0f), i(1), false},
        {"float vs none", f(1.0f), nullptr, false},
        {"int exact", i(7), i(7), true},
        {"int differs", i(7), i(8), false},
        {"uint", make_value(std::uint32_t(4000000000u)), make_value(std::uint32_t(4000000000u)), true},
        {"bool", make_value(true), make_value(false), false},
        {"vec3 near", make_value(glm::vec3(1, 2, 3)), make_value(glm::vec3(1.000005f, 2, 3)), true},
        {"vec3 far", make_value(glm::vec3(1, 2, 3)), make_value(glm::vec3(1, 2, 3.0001f)), false},
        {"vec2 vs vec3", make_value(glm::vec2(0)), make_value(glm::vec3(0)), false},
        {"vec3i exact", make_value(glm::ivec3(1, 2, 3)), make_value(glm::ivec3(1, 2, 3)), true},
        {"vec4u differs", make_value(glm::uvec4(1, 2, 3, 4)), make_value(glm::uvec4(1, 2, 3, 5)), false},
        {"mat4 near", make_value(m), make_value(m_near), true},
        {"mat4 far", make_value(m), make_value(m_far), false},
        {"quat sign", make_value(quat(1, 0, 0, 0)), make_value(quat(-1, 0, 0, 0)), false},
        {"quat near", make_value(quat(1, 0, 0, 0)), make_value(quat(1, 0.000001f, 0, 0)), true},
        {"string", make_value("abc"), make_value("abc"), true},
        {"string prefix", make_value("abc"), make_value("ab"), false},
        {"string embedded zero", make_value(std::string("a\0b", 3)), make_value(std::string("a\0c", 3)), false},
        {"bytes", make_value(std::vector<std::uint8_t>{1, 2}), make_value(std::vector<std::uint8_t>{1, 2}), true},
        {"path", make_value(std::vector<std::string>{"/", "a"}), make_value(std::vector<std::string>{"/", "b"}), false},
        {"string vs path", make_value("a"), make_value(std::vector<std::string>{"a"}), false},
        {"array order", array({i(1), i(2)}), array({i(2), i(1)}), false},
        {"array same", array({i(1), f(2)}), array({i(1), f(2.000001f)}), true},
        {"empty arrays", array({}), array({}), true},
        {"array int vs float", array({i(1)}), array({f(1)}), false},
        {"array lengths", array({i(1)}), array({i(1), i(1)}), false},
        {"object order", object({{"a", i(1)}, {"b", i(2)}}), object({{"b", i(2)}, {"a", i(1)}}), true},
        {"object missing", object({{"a", i(1)}, {"b", i(2)}}), object({{"a", i(1)}}), false},
        {"object renamed", object({{"a", i(1)}, {"b", i(2)}}), object({{"a", i(1)}, {"c", i(2)}}), false},
        {"array vs object", array({}), object({}), false},
        {"nested", array({object({{"x", array({f(1)})}})}), array({object({{"x", array({f(1)})}})}), true},
        {"nested differs", array({object({{"x", array({f(1)})}})}), array({object({{"x", array({f(2)})}})}), false},
        {"empty elements", array({nullptr}), array({nullptr}), true},
        {"empty vs value", array({nullptr}), array({i(0)}), false},
        {"value vs empty", array({i(0)}), array({nullptr}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a->equals(c.b), c.equal) << c.what;
        // Equality has to hold in both directions, but a null b has no object to call equals on.
        if (c.b) {
            EXPECT_EQ(c.b->equals(c.a), c.equal) << c.what << " (reversed)";
        }
    }
}

TEST(ValueCopy, EveryClassCopiesIntoANewEqualObject)
{
    // Starts at 1 because NONE has no object that could be copied.
    for (int c = 1; c < 24; ++c) {
        ValuePtr value = com::make_default_value(static_cast<Type>(c));
        for (ValuePtr copy : {value->copy(), value->deep_copy()}) {
            ASSERT_NE(copy, nullptr);
            EXPECT_NE(copy, value) << c;
            EXPECT_EQ(copy->type(), value->type());
            EXPECT_TRUE(copy->equals(value)) << c;
        }
    }
}

TEST(ValueCopy, StringCopyIsIndependent)
{
    auto source = std::make_shared<ValueSTRING>("text");
    // The cast is unchecked and relies on copy() returning the same class as its source.
    auto copy = std::static_pointer_cast<ValueSTRING>(source->copy());
    copy->value += "!";
    EXPECT_EQ(source->value, "text");
}

TEST(ValueCopy, ArrayCopySharesElementsDeepCopyDoesNot)
{
    auto inner = std::make_shared<ValueARRAY>(std::vector<ValuePtr>{i(1)});
    auto source = std::make_shared<ValueARRAY>(std::vector<ValuePtr>{inner, i(2)});

    auto shallow = std::static_pointer_cast<ValueARRAY>(source->copy());
    // The shallow copy has its own list, so growing it leaves the source at two elements.
    shallow->value.push_back(i(3));
    EXPECT_EQ(source->value.size(), 2u);
    // The elements themselves are shared, so this write through the copy shows up in the source.
    value_cast<ValueINT>(shallow->value[1])->value = 20;
    EXPECT_EQ(value_cast<ValueINT>(source->value[1])->value, 20);

    auto deep = std::static_pointer_cast<ValueARRAY>(source->deep_copy());
    ASSERT_TRUE(deep->equals(source));
    // Changes both a nested container and a plain element of the deep copy. The source keeps one
    // inner element and the 20 written above.
    value_cast<ValueARRAY>(deep->value[0])->value.push_back(i(9));
    value_cast<ValueINT>(deep->value[1])->value = 30;
    EXPECT_EQ(inner->value.size(), 1u);
    EXPECT_EQ(value_cast<ValueINT>(source->value[1])->value, 20);
}

TEST(ValueCopy, ObjectDeepCopyCopiesMembersAndKeepsEmptyOnes)
{
    auto member = std::make_shared<ValueVEC3>(glm::vec3(1.0f));
    // The null member checks that deep_copy keeps the key with its null instead of dropping it or
    // calling through it.
    auto source = std::make_shared<ValueOBJECT>(ValueOBJECT::payload_type{{"p", member}, {"n", nullptr}});
    auto shallow = std::static_pointer_cast<ValueOBJECT>(source->copy());
    EXPECT_EQ(shallow->value.at("p"), member);
    auto deep = std::static_pointer_cast<ValueOBJECT>(source->deep_copy());
    ASSERT_EQ(deep->value.size(), 2u);
    EXPECT_NE(deep->value.at("p"), member);
    EXPECT_EQ(deep->value.at("n"), nullptr);
    EXPECT_TRUE(deep->equals(source));
}

TEST(ValueCycles, EqualsEndsAndDeepCopyRefuses)
{
    // Two arrays that contain themselves through each other.
    auto a = std::make_shared<ValueARRAY>();
    auto b = std::make_shared<ValueARRAY>();
    a->value = {i(1), b};
    b->value = {i(2), a};
    auto a2 = std::make_shared<ValueARRAY>();
    auto b2 = std::make_shared<ValueARRAY>();
    a2->value = {i(1), b2};
    b2->value = {i(2), a2};
    // The comparison goes from (a, a2) to (b, b2) and back to (a, a2). A pair already under
    // comparison has to count as equal there, or the walk would not end.
    EXPECT_TRUE(a->equals(a2));
    // Turns the 2 one level down into a 3: ending the walk early must not hide a real difference
    // on the way round.
    value_cast<ValueINT>(b2->value[0])->value = 3;
    EXPECT_FALSE(a->equals(a2));
    EXPECT_THROW(a->deep_copy(), RecursionError);

    auto self = std::make_shared<ValueOBJECT>();
    self->value["me"] = self;
    EXPECT_TRUE(self->equals(self));
    EXPECT_THROW(self->deep_copy(), RecursionError);

    // Shared ownership never frees a cycle; break them.
    a->value.clear();
    // One cut per ring is enough: once a2 lets go of b2, nothing keeps b2 alive after its local
    // pointer goes.
    a2->value.clear();
    self->value.clear();
}

TEST(ValueCycles, SharedElementsWithoutCycleAreCopiedPerOccurrence)
{
    auto shared = std::make_shared<ValueARRAY>(std::vector<ValuePtr>{i(1)});
    auto source = std::make_shared<ValueARRAY>(std::vector<ValuePtr>{shared, shared});
    auto deep = std::static_pointer_cast<ValueARRAY>(source->deep_copy());
    // An element met twice is no cycle unless it contains itself, so it is copied twice. The
    // sharing is lost: a change to one copy does not reach the other.
    EXPECT_NE(deep->value[0], deep->value[1]);
    EXPECT_TRUE(deep->equals(source));
}

TEST(ValueCycles, OverlyDeepNestingIsRefused)
{
    ValuePtr nested = i(0);
    // 2000 levels are too many and 500 are accepted; the limit lies between, and the test leaves
    // its exact place open.
    for (int depth = 0; depth < 2000; ++depth)
        nested = array({nested});
    EXPECT_THROW(nested->deep_copy(), RecursionError);
    // Comparing a value with itself still walks its contents, so even identical pointers meet the
    // depth limit.
    EXPECT_THROW(nested->equals(nested), RecursionError);
    ValuePtr shallow = i(0);
    for (int depth = 0; depth < 500; ++depth)
        shallow = array({shallow});
    EXPECT_TRUE(shallow->deep_copy()->equals(shallow));
}

TEST(ValueCycles, DroppingVeryDeepNestingDoesNotRecurse)
{
    ValuePtr nested = i(0);
    for (int depth = 0; depth < 200000; ++depth)
        nested = (depth % 2) ? array({nested, i(depth)}) : object({{"inner", nested}, {"n", i(depth)}});
    // Odd steps make arrays and even ones objects. The last step is 199999, so the outermost
    // container is an array.
    ASSERT_EQ(nested->type(), Type::ARRAY);
    // A recursive release of 200000 levels would exhaust the stack here.
    nested.reset();

    // Elements still held elsewhere survive the release of their container.
    auto survivor = std::make_shared<ValueARRAY>(std::vector<ValuePtr>{i(7)});
    {
        // Both arrays die at the closing brace while survivor has a second owner. A release that
        // takes containers apart must stop at such an element, or survivor would be left empty.
        ValuePtr holder = array({array({survivor})});
    }
    ASSERT_EQ(survivor->value.size(), 1u);
    EXPECT_EQ(value_cast<ValueINT>(survivor->value[0])->value, 7);
}

TEST(ValueCast, ChecksTheClass)
{
    ValuePtr value = f(1.5f);
    // A wrong class gives nullptr, not an exception, and so does a null input; callers have to
    // test the result.
    EXPECT_EQ(value_cast<ValueINT>(value), nullptr);
    EXPECT_EQ(value_cast<ValueINT>(nullptr), nullptr);
    ASSERT_NE(value_cast<ValueFLOAT>(value), nullptr);
    EXPECT_EQ(value_cast<ValueFLOAT>(value)->value, 1.5f);
    EXPECT_TRUE(value->same_type(f(0)));
    EXPECT_FALSE(value->same_type(nullptr));
}

} // namespace
