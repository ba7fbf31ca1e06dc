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
    EXPECT_FLOAT_EQ(plane.signed_distance(beyond), 1.0f);
    EXPECT_FLOAT_EQ(back.signed_distance(beyond), -1.0f);
}

}  // namespace
