/*
 * Checks net::value_distance over a table of value pairs, calling it in both orders so that the
 * result must be symmetric. The float, vector, matrix and quaternion rows expect the length of the
 * componentwise difference. Single integers, bools, strings, mixed types and a null value expect
 * the largest float, even where the two values are equal.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "net/value_distance.hpp"

namespace {

using namespace com::Reflection;
constexpr float largest = std::numeric_limits<float>::max();

TEST(ValueDistance, Table)
{
    // Normalized, so that the distance from q to -q is 2 * |q| = 2: the components count, not the
    // rotation, which is the same for both.
    const glm::quat q = glm::normalize(glm::quat(0.8f, 0.2f, -0.4f, 0.4f));
    struct Case {
        const char* what;
        ValuePtr a, b;
        float expected;
    };
    // In one order the uvec2 row computes 0 - 3 and 0 - 4, which would wrap if done unsigned; the
    // distance is sqrt(9 + 16) = 5.
    const Case cases[] = {
        {"float", make_value(1.0f), make_value(3.5f), 2.5f},
        {"vec3", make_value(glm::vec3(0)), make_value(glm::vec3(1, 2, 2)), 3.0f},
        {"vec2u no wrap", make_value(glm::uvec2(3, 4)), make_value(glm::uvec2(0, 0)), 5.0f},
        {"vec2i", make_value(glm::ivec2(-3, 0)), make_value(glm::ivec2(0, 4)), 5.0f},
        {"vec4 equal", make_value(glm::vec4(1, 2, 3, 4)), make_value(glm::vec4(1, 2, 3, 4)), 0.0f},
        {"mat2", make_value(glm::mat2(1.0f)), make_value(glm::mat2(0.0f)), std::sqrt(2.0f)},
        {"mat4 equal", make_value(glm::mat4(2.0f)), make_value(glm::mat4(2.0f)), 0.0f},
        {"quat and its negation", make_value(q), make_value(-q), 2.0f},
        {"int", make_value(std::int32_t{1}), make_value(std::int32_t{2}), largest},
        {"equal ints", make_value(std::int32_t{1}), make_value(std::int32_t{1}), largest},
        {"equal uints", make_value(std::uint32_t{1}), make_value(std::uint32_t{1}), largest},
        {"equal bools", make_value(true), make_value(true), largest},
        {"equal strings", make_value(std::string("a")), make_value(std::string("a")), largest},
        {"float and vec2", make_value(1.0f), make_value(glm::vec2(1)), largest},
        {"empty", nullptr, make_value(1.0f), largest},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(net::value_distance(c.a, c.b), c.expected) << c.what;
        EXPECT_FLOAT_EQ(net::value_distance(c.b, c.a), c.expected) << c.what;
    }
}

} // namespace
