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

} // namespace
} // namespace phx::test

namespace phx::test {
namespace {

using Worlds = DynWorld;

// Sleeping off and the solver as a world has it: the column must hold by itself for 10 s.
// The solver sweeps the contact rows in the order the bodies were made (their ordinals), and
// this column is made from the ground up, the order in which it converges fastest (about 5 mm
// off after 10 s). The bound is for that order only: made from the top down the same column
// ends 15 to 25 mm off, so the order is checked before the column is stepped.
TEST_F(Worlds, StackOfTenStandsUnderTheDefaults)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    std::vector<dyn::RigidBody*> stack;
    for (int i = 0; i < 10; ++i)
        stack.push_back(box("box" + std::to_string(i), glm::vec3(0, 0.5f + i, 0), glm::vec3(0.5f), 1.0f));
    for (int i = 1; i < 10; ++i)
        ASSERT_LT(stack[i - 1]->ordinal(), stack[i]->ordinal()) << "the column is not made from the ground up";
    get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
    step(600);
    EXPECT_LT(glm::distance(stack.back()->position(), glm::vec3(0, 9.5f, 0)), 0.01f);
    for (int i = 0; i < 10; ++i) {
        const glm::vec3 p = stack[i]->position();
        EXPECT_NEAR(p.y, 0.5f + i, 0.01f) << i;
        EXPECT_NEAR(p.x, 0.0f, 0.01f) << i;
        EXPECT_NEAR(p.z, 0.0f, 0.01f) << i;
    }
}

TEST_F(Worlds, CollisionKeepsTheTotalMomentum)
{
    dyn::RigidBody* a = sphere("a", glm::vec3(0, 0, 0), 0.5f, 1.0f, nullptr, glm::vec3(0));
    dyn::RigidBody* b = sphere("b", glm::vec3(2, 0.3f, 0), 0.5f, 3.0f, nullptr, glm::vec3(0));
    step();
    // Damping takes momentum away on purpose: without it the collision alone must keep it.
    a->set_damping(1.0f, 1.0f);
    b->set_damping(1.0f, 1.0f);
    a->set_velocity(dyn::LinearAngular(glm::vec3(3, 0, 0), glm::vec3(0)));
    const glm::vec3 before = a->velocity().linear * a->mass().mass + b->velocity().linear * b->mass().mass;
    step(60);
    const glm::vec3 after = a->velocity().linear * a->mass().mass + b->velocity().linear * b->mass().mass;
    EXPECT_GT(b->velocity().linear.x, 0.1f); // they met
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(after[i], before[i], 1e-4f) << i;
}

TEST_F(Worlds, BouncingSpherePeaksLowerEachTime)
{
    auto* bouncy = get_material_system()->folder()->push_back<dyn::Material>("bouncy.material", 0.5f, 0.5f, 0.5f,
                                                                             dyn::AVERAGE, dyn::AVERAGE);
    box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f, bouncy);
    dyn::RigidBody* ball = sphere("ball", glm::vec3(0, 3, 0), 0.5f, 1.0f, bouncy);
    get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
    std::vector<float> peaks;
    float previous = ball->position().y;
    bool rising = false;
    for (int i = 0; i < 400; ++i) {
        step();
        const float y = ball->position().y;
        // Peaks of real bounces, not the jitter of the ball at rest.
        if (rising && y < previous && previous > 0.55f)
            peaks.push_back(previous);
        rising = y > previous;
        previous = y;
    }
    ASSERT_GE(peaks.size(), 2u);
    EXPECT_LT(peaks[0], 3.0f);
    for (std::size_t i = 1; i < peaks.size(); ++i)
        EXPECT_LT(peaks[i], peaks[i - 1]) << i;
}

TEST_F(Worlds, SlopeHoldsWithStaticFrictionAndSlidesWithout)
{
    const glm::quat tilt = glm::angleAxis(glm::radians(20.0f), glm::vec3(0, 0, 1));
    struct Case {
        float friction;
        bool holds;
    };
    int index = 0;
    for (const Case& c : {Case{0.6f, true}, Case{0.2f, false}}) {
        auto* surface = get_material_system()->folder()->push_back<dyn::Material>(
            "slope" + std::to_string(index) + ".material", c.friction, c.friction, 0.0f, dyn::AVERAGE, dyn::AVERAGE);
        const glm::vec3 offset(0, 0, 20.0f * float(index++));
        dyn::RigidBody* slope = box("slope" + std::to_string(index), offset, glm::vec3(10, 0.5f, 2), 0.0f, surface);
        BodySystem::frame_of(slope->body_folder())->set_rotation(tilt);
        const glm::vec3 up = tilt * glm::vec3(0, 1, 0);
        dyn::RigidBody* crate =
            box("crate" + std::to_string(index), offset + up * 1.0f, glm::vec3(0.5f), 1.0f, surface);
        BodySystem::frame_of(crate->body_folder())->set_rotation(tilt);
        get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
        step(30);
        const glm::vec3 start = crate->position();
        step(120);
        const float travelled = glm::length(crate->position() - start);
        if (c.holds)
            EXPECT_LT(travelled, 0.02f) << c.friction;
        else
            EXPECT_GT(travelled, 0.5f) << c.friction;
    }
}

TEST_F(Worlds, HingePendulumKeepsItsAnchorAndGainsNoEnergy)
{
    dyn::RigidBody* post = box("post", glm::vec3(0, 5, 0), glm::vec3(0.2f), 0.0f);
    dyn::RigidBody* bob = box("bob", glm::vec3(2, 5, 0), glm::vec3(0.2f), 1.0f);
    step();
    get_joint_system()->insert_hinge_joint(world, post->body_folder(), bob->body_folder(), glm::vec3(0, 0, 1),
                                           glm::vec3(0, 5, 0));
    get_rigid_body_simulator()->set_bodies_can_sleep(world, false);
    // Its energy is read where it turns, all of it potential there: the kinetic energy of a step's
    // end runs up to half a step ahead of the pose and swings by about m g |v| dt / 2 on the way.
    float lowest = bob->position().y, highest_after_bottom = -1e9f;
    for (int i = 0; i < 300; ++i) {
        step();
        lowest = std::min(lowest, bob->position().y);
        if (lowest < 3.1f)
            highest_after_bottom = std::max(highest_after_bottom, bob->position().y);
        EXPECT_NEAR(glm::distance(bob->position(), glm::vec3(0, 5, 0)), 2.0f, 0.005f) << i;
    }
    EXPECT_LT(lowest, 3.1f);               // it swung through the bottom
    EXPECT_GT(highest_after_bottom, 4.5f); // and up the other side
    EXPECT_LT(highest_after_bottom, 5.0f + 1e-3f);
}

TEST_F(Worlds, BodiesSleepWhenStillAndWakeWhenHit)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    dyn::RigidBody* crate = box("crate", glm::vec3(0, 0.5f, 0), glm::vec3(0.5f), 1.0f);
    int still_at = -1;
    for (int i = 0; i < 200 && !crate->is_sleeping(); ++i) {
        step();
        if (still_at < 0 && !crate->is_moving())
            still_at = i;
        if (crate->is_moving())
            still_at = -1;
        if (crate->is_sleeping()) {
            EXPECT_EQ(i - still_at + 1, 5);
        }
    }
    ASSERT_TRUE(crate->is_sleeping());
    const float y = crate->position().y;
    step(30);
    EXPECT_EQ(crate->position().y, y); // asleep: not integrated
    dyn::RigidBody* stone = box("stone", glm::vec3(0, 3, 0), glm::vec3(0.5f), 1.0f);
    bool woke = false;
    for (int i = 0; i < 60 && !woke; ++i) {
        step();
        woke = !crate->is_sleeping();
    }
    EXPECT_TRUE(woke);
    EXPECT_FALSE(stone->is_static());
}

TEST_F(Worlds, ErasingABodyDropsItsManifoldsAndWakesItsPartners)
{
    box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    dyn::RigidBody* lower = box("lower", glm::vec3(0, 0.5f, 0), glm::vec3(0.5f), 1.0f);
    dyn::RigidBody* upper = box("upper", glm::vec3(0, 1.5f, 0), glm::vec3(0.5f), 1.0f);
    for (int i = 0; i < 300 && !(lower->is_sleeping() && upper->is_sleeping()); ++i)
        step();
    ASSERT_TRUE(lower->is_sleeping());
    auto& manifolds = get_rigid_body_simulator()->contact_manifolds(world);
    EXPECT_EQ(manifolds.size(), 2u);
    world->erase(upper->body_folder());
    EXPECT_EQ(manifolds.size(), 1u);
    EXPECT_FALSE(lower->is_sleeping());
    EXPECT_EQ(lower->manifold_ids().size(), 1u);
    step(10);
}

} // namespace
} // namespace phx::test
