/*
 * Checks the sign conventions of a plane stored as a normal and an offset d, where the signed
 * distance of p is dot(normal, p) - d. Negation must flip both parts, and the positive side
 * includes the plane itself.
 */
#include <limits>

#include <gtest/gtest.h>

#include "math/geometry/plane.hpp"

namespace {

TEST(Plane, NegationSwapsTheSides)
{
    const geometry::Plane plane(glm::vec3(1, 0, 0), 1.0f);
    const geometry::Plane back = -plane;
    EXPECT_EQ(back.normal(), glm::vec3(-1, 0, 0));
    EXPECT_EQ(back.d(), -1.0f);
    const glm::vec3 beyond(2, 5, 0);
    // 2 * 1 - 1 = 1 in front; for the negated plane -2 - (-1) = -1.
    EXPECT_FLOAT_EQ(plane.signed_distance(beyond), 1.0f);
    EXPECT_FLOAT_EQ(back.signed_distance(beyond), -1.0f);
}

struct SideCase {
    glm::vec3 normal;
    float d;
    glm::vec3 point;
    bool positive;
};

TEST(Plane, PositiveSideIncludesThePlane)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With normal (0, 2, 0) and d = -4, the point y = -2 gives -4 + 4 = 0 and counts as positive,
    // while y = -2.5 gives -1. NaN fails every ordered comparison, so it must come out false.
    const SideCase cases[] = {
        {{0, 0, 1}, 2.0f, {7, -3, 2.5f}, true},    // in front
        {{0, 0, 1}, 2.0f, {7, -3, 2.0f}, true},    // on the plane
        {{0, 0, 1}, 2.0f, {7, -3, 1.999f}, false}, // just behind
        {{0, 2, 0}, -4.0f, {0, -2, 0}, true},      // unnormalised normal, on the plane
        {{0, 2, 0}, -4.0f, {0, -2.5f, 0}, false},  {{-1, 0, 0}, 0.0f, {-0.0f, 1, 1}, true}, // negative zero distance
        {{1, 0, 0}, 0.0f, {nan, 0, 0}, false}, // an undefined distance is on no side
    };
    for (const SideCase& c : cases) {
        const geometry::Plane plane(c.normal, c.d);
        EXPECT_EQ(plane.is_on_positive_side(c.point), c.positive)
            << plane.to_string() << " point (" << c.point.x << ", " << c.point.y << ", " << c.point.z << ")";
    }
}

} // namespace
