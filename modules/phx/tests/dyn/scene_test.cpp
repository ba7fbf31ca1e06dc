#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dyn_world.hpp"

namespace phx::test {
namespace {

using Scenes = DynWorld;

TEST_F(Scenes, DroppedBoxComesToRestAndStays)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    dyn::RigidBody* crate = box("crate", glm::vec3(0, 1.0f, 0), glm::vec3(0.5f), 1.0f);
    get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
    step(120);
    const float rest = crate->position().y;
    EXPECT_NEAR(rest, 0.5f, 0.03f);
    float low = rest, high = rest;
    for (int i = 0; i < 600; ++i) {
        step();
        low = std::min(low, crate->position().y);
        high = std::max(high, crate->position().y);
    }
    EXPECT_LT(high - rest, 1e-3f);
    EXPECT_LT(rest - low, 1e-3f);
}

}  // namespace
}  // namespace phx::test
