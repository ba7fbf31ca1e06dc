/*
 * Tests the registry that maps a value type to its blend function. The built-in blends cover int,
 * float, the float vectors and quaternions; the other types tested give an empty function. An item
 * can replace a blend through the reflected "register_interpolator", which looks the item up by
 * path and calls its "interpolate" from then on. get_interpolator hands out a copy, so a
 * replacement reaches those who fetch again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "net/interpolators.hpp"
#include "net_tree.hpp"

namespace {

using namespace com::Reflection;

// Starts from a copy of `a`, so the output has the right type and the interpolator does not write
// into its own inputs.
ValuePtr blend(const net::Interpolator& interpolator, const ValuePtr& a, const ValuePtr& b, float t)
{
    ValuePtr out = a->copy();
    interpolator(out, a, b, t);
    return out;
}

// An item whose "interpolate" has a chosen number of signature entries; it writes a marker.
struct Blender : com::File {
    Blender(std::string name, std::size_t entries) : com::File(std::move(name)), entries(entries) {}
    void register_functions() override
    {
        com::File::register_functions();
        Function function;
        function.name = "interpolate";
        function.signature.assign(entries, Type::ANY);
        // The slots follow the interpolator's parameters: 0 is the output, 1 and 2 the two values,
        // 3 the factor t. Writing to slot 0 is how the result gets back to the caller.
        function.call = [this](Arguments& arguments) {
            ++calls;
            last_t = slot_value<ValueFLOAT>(arguments, 3);
            slot_value<ValueFLOAT>(arguments, 0) = 42.0f;
        };
        register_function(function);
    }
    std::size_t entries;
    int calls = 0;
    float last_t = 0.0f;
};

struct InterpolatorsTest : ::testing::Test {
    net::testing::NetTree tree;
    // Declared after the tree because members are built in order of declaration, and the registry
    // is found once the tree is up.
    net::Interpolators& registry = *net::interpolators();
};

TEST_F(InterpolatorsTest, BuiltInBlends)
{
    struct Case {
        const char* what;
        ValuePtr a, b;
        float t;
        ValuePtr expected;
    };
    // Halfway from 0 to 3 is 1.5 and gives 2; from 0 to -3 it is -1.5 and gives -2, where
    // truncation would give -1. The factor is not clamped: 1 + 2 * (3 - 1) = 5 for t = 2.
    const Case cases[] = {
        {"int half up", make_value(std::int32_t{0}), make_value(std::int32_t{3}), 0.5f, make_value(std::int32_t{2})},
        {"int half away from zero", make_value(std::int32_t{0}), make_value(std::int32_t{-3}), 0.5f,
         make_value(std::int32_t{-2})},
        {"float", make_value(1.0f), make_value(3.0f), 0.25f, make_value(1.5f)},
        {"float beyond 1", make_value(1.0f), make_value(3.0f), 2.0f, make_value(5.0f)},
        {"vec2", make_value(glm::vec2(0, 2)), make_value(glm::vec2(4, 6)), 0.5f, make_value(glm::vec2(2, 4))},
        {"vec3", make_value(glm::vec3(0)), make_value(glm::vec3(1, 2, 3)), 0.5f, make_value(glm::vec3(0.5f, 1, 1.5f))},
        {"vec4", make_value(glm::vec4(0)), make_value(glm::vec4(4)), 0.25f, make_value(glm::vec4(1))},
    };
    for (const auto& c : cases) {
        const auto interpolator = registry.get_interpolator(c.a->type());
        ASSERT_TRUE(interpolator) << c.what;
        // The first argument's type chose the interpolator, so both inputs of a row must have the
        // same type.
        EXPECT_TRUE(blend(interpolator, c.a, c.b, c.t)->equals(c.expected)) << c.what;
    }
}

TEST_F(InterpolatorsTest, QuaternionSlerpTakesTheShorterArc)
{
    const auto slerp = registry.get_interpolator(Type::QUAT);
    const glm::quat q = glm::normalize(glm::quat(0.9f, 0.1f, 0.3f, -0.2f));
    // q and -q are the same rotation but opposite points for a plain slerp, which would have no
    // defined path between them. With the sign of the end value flipped, the blend stays at q,
    // also at t = 1.
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f})
        EXPECT_TRUE(blend(slerp, make_value(q), make_value(-q), t)->equals(make_value(q))) << t;
    // A quarter turn about z, halfway: an eighth turn.
    const glm::quat identity(1, 0, 0, 0);
    const glm::quat quarter = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    // The dot product of the two is positive here, so this checks the plain blend without a flip.
    const auto half = blend(slerp, make_value(identity), make_value(quarter), 0.5f);
    EXPECT_TRUE(half->equals(make_value(glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 0, 1)))));
}

TEST_F(InterpolatorsTest, OtherTypesHaveNone)
{
    // An empty function is a valid answer, which callers must test before they call it.
    for (Type type : {Type::BOOL, Type::UINT, Type::VEC2I, Type::VEC3I, Type::VEC4I, Type::VEC2U, Type::VEC3U,
                      Type::VEC4U, Type::MAT2X2, Type::MAT3X3, Type::MAT4X4, Type::STRING, Type::PATH})
        EXPECT_FALSE(registry.get_interpolator(type)) << com::type_name(type);
}

TEST_F(InterpolatorsTest, ItemsRegisterThroughTheirReflectedInterpolate)
{
    // Four entries match output, two values and factor. The other two items are equal apart from
    // their entry count, so the count alone makes them fail.
    auto* good = tree.root()->push_back<Blender>("good", 4);
    tree.root()->push_back<Blender>("three", 3);
    tree.root()->push_back<Blender>("five", 5);
    // Fetched before the registration and used again at the end, to show that the copy does not
    // change.
    const auto before = registry.get_interpolator(Type::FLOAT);
    auto call = [&](std::vector<std::string> path) {
        // Adding 256 leaves the low 8 bits as they were, so the code still means FLOAT.
        Arguments arguments{make_value(std::int32_t{static_cast<int>(Type::FLOAT) + 256}), make_value(std::move(path))};
        invoke(registry.functions(), "register_interpolator", arguments);
    };
    // Silent stops: no item, no "interpolate", wrong entry counts.
    for (auto path : std::vector<std::vector<std::string>>{{"missing"}, {"net"}, {"three"}, {"five"}}) {
        call(path);
        // Halfway from 0 to 2 is 1 with the built-in blend, while a Blender would have written 42.
        // The blend is fetched anew after each refused call, since an older copy would hide a
        // replacement.
        const auto kept = registry.get_interpolator(Type::FLOAT);
        EXPECT_TRUE(blend(kept, make_value(0.0f), make_value(2.0f), 0.5f)->equals(make_value(1.0f)));
    }
    // The low 8 bits of the code count.
    call({"good"});
    const auto registered = registry.get_interpolator(Type::FLOAT);
    const auto out = blend(registered, make_value(0.0f), make_value(2.0f), 0.75f);
    EXPECT_TRUE(out->equals(make_value(42.0f)));
    // One call for the one blend above: registering the item does not run its function.
    EXPECT_EQ(good->calls, 1);
    EXPECT_FLOAT_EQ(good->last_t, 0.75f);
    // A copy fetched earlier keeps the old blend.
    EXPECT_TRUE(blend(before, make_value(0.0f), make_value(2.0f), 0.5f)->equals(make_value(1.0f)));
}

} // namespace
