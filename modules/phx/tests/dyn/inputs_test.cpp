#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "dyn_world.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"
#include "phx/dyn/constraints_solver.hpp"

namespace phx::test {
namespace {

using dyn::RigidBody;

using Inputs = DynWorld;

TEST_F(Inputs, OutOfRangeSettingsAreRefusedAndTheOldValuesKept)
{
    RigidBody* body = box("body", glm::vec3(0, 5, 0), glm::vec3(0.5f), 1.0f);
    body->set_damping(0.9f, 0.8f);
    body->set_sleep_parameters(0.7f, 0.04f, 7);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::function<void()>> refused = {
        [&] { dyn::Material("m", -0.1f, 0.4f, 0.0f); },
        [&] { dyn::Material("m", 0.6f, -0.4f, 0.0f); },
        [&] { dyn::Material("m", nan, 0.4f, 0.0f); },
        [&] { dyn::Material("m", 0.6f, 0.4f, -0.01f); },
        [&] { dyn::Material("m", 0.6f, 0.4f, 1.01f); },
        [&] { body->set_sleep_parameters(0.7f, 0.04f, 0); },
        [&] { body->set_sleep_parameters(0.7f, 0.04f, -3); },
        [&] { body->set_sleep_parameters(0.7f, nan, 7); },
        [&] { body->set_damping(1.5f, 0.8f); },
        [&] { body->set_damping(0.9f, -0.1f); },
        [&] { body->set_damping(0.9f, inf); },
        [&] { coll::LineSegmentCollider(glm::vec3(nan, 0, 0), glm::vec3(1)); },
        [&] { coll::LineSegmentCollider(glm::vec3(0), glm::vec3(0, inf, 0)); },
    };
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_THROW(refused[i](), assumption_failure) << i;
    EXPECT_EQ(body->linear_damping(), 0.9f);
    EXPECT_EQ(body->angular_damping(), 0.8f);
    EXPECT_EQ(body->sleep_bias(), 0.7f);
    EXPECT_EQ(body->sleep_threshold(), 0.04f);
    EXPECT_EQ(body->steps_to_sleep(), 7);
    // The ends of the range stay allowed.
    EXPECT_NO_THROW(dyn::Material("m", 0.0f, 0.0f, 1.0f));
    EXPECT_NO_THROW(body->set_damping(1.0f, 0.0f));
}

TEST_F(Inputs, SolveWithoutRowsReportsNoSweeps)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(10, 1, 10), 0.0f);
    RigidBody* falling = box("falling", glm::vec3(0, 0.45f, 0), glm::vec3(0.5f), 1.0f);
    dyn::ConstraintsSolver& solver = get_rigid_body_simulator()->constraints_solver(world);
    step(3);
    ASSERT_GT(solver.statistics().iterations, 0u);
    ASSERT_GT(solver.statistics().constraints, 0u);
    // Lifted clear of the ground: the next solve has no rows at all.
    falling->set_position(glm::vec3(0, 50, 0));
    step(2);
    EXPECT_EQ(solver.size(), 0u);
    EXPECT_EQ(solver.statistics().iterations, 0u);
    EXPECT_EQ(solver.statistics().constraints, 0u);
}

}  // namespace
}  // namespace phx::test
