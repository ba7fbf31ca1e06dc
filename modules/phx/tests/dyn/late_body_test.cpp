// A body made between two steps is read where it was put, before any step has prepared it.

#include <gtest/gtest.h>

#include <string>

#include <glm/gtc/quaternion.hpp>

#include "dyn_world.hpp"

namespace phx::test {
namespace {

using LateBody = DynWorld;

void expect_near(const glm::vec3& got, const glm::vec3& want, int k)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_NEAR(got[i], want[i], 1e-4f) << "body " << k << " axis " << i;
}

TEST_F(LateBody, ReadBeforeItsFirstStepIsWhereItWasPut)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(50, 1, 50), 0.0f);
    for (int i = 0; i < 4; ++i)
        box("box" + std::to_string(i), glm::vec3(float(i) * 1.5f, 0.6f + float(i), 0), glm::vec3(0.5f), 1.0f);
    step(10);
    const glm::quat turn = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 0)));
    for (int k = 0; k < 200; ++k) {
        // Apart, so that no later one lands on an earlier one.
        const glm::vec3 at(14.0f + 0.6f * float(k % 10), 3.0f, 0.6f * float(k / 10) - 6.0f);
        dyn::RigidBody* late = sphere("late" + std::to_string(k), at, 0.25f, 0.5f);
        ASSERT_FALSE(late->is_prepared());
        expect_near(late->position(), at, k);
        step();
        // Stepped from where it was put: a fall of one step at most.
        EXPECT_NEAR(late->position().x, at.x, 0.05f) << "body " << k;
        EXPECT_NEAR(late->position().y, at.y, 0.05f) << "body " << k;
        EXPECT_NEAR(late->position().z, at.z, 0.05f) << "body " << k;
    }
    // Placed with a turn, as a whole frame: the turn is read back too.
    com::Folder* folder = get_body_system()->create_body({"turned"}, 1.0f, material, world);
    BodySystem::frame_of(folder)->set_frame(frame3(glm::vec3(-6, 2, 1), turn));
    get_body_system()->create_box_collider(folder, glm::vec3(0.5f, 0.25f, 0.1f), 0);
    dyn::RigidBody* turned = BodySystem::rigid_body(folder);
    turned->set_gravity(glm::vec3(0, -9.81f, 0));
    ASSERT_FALSE(turned->is_prepared());
    expect_near(turned->position(), glm::vec3(-6, 2, 1), -1);
    EXPECT_GT(std::abs(glm::dot(turned->rotation(), turn)), 1.0f - 1e-5f);
}

} // namespace
} // namespace phx::test
