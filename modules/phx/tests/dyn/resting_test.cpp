#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dyn_world.hpp"

namespace phx::test {
namespace {

using Resting = DynWorld;

// A world of its own for each case of a table.
struct FreshWorld : DynWorld {
    void TestBody() override {}
};

// How deep the lowest of `count` unit boxes, stacked from `lift` above the ground, sits in it after
// `steps` steps.
float rest_depth(DynWorld& w, int count, float lift, int steps)
{
    w.box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f);
    std::vector<dyn::RigidBody*> boxes;
    for (int i = 0; i < count; ++i)
        boxes.push_back(
            w.box("box" + std::to_string(i), glm::vec3(0, lift + 0.5f + float(i), 0), glm::vec3(0.5f), 1.0f));
    get_rigid_body_simulator()->set_bodies_can_sleep(w.world, false);
    w.step(steps);
    return 0.5f - boxes.front()->position().y;
}

TEST(RestingCases, BodiesRestWithinTwoMillimetresOfTheirSupport)
{
    struct Case {
        const char* what;
        int count;
        float lift;
    };
    for (const Case& c : {Case{"box dropped from 0.5 m", 1, 0.5f}, Case{"bottom of a 10-box stack", 10, 0.0f}}) {
        SCOPED_TRACE(c.what);
        FreshWorld w;
        const float depth = rest_depth(w, c.count, c.lift, 300);
        EXPECT_LT(depth, 0.002f);
        EXPECT_GT(depth, -0.002f);
    }
}

TEST_F(Resting, TheWideCorrectionStaysAnOption)
{
    get_rigid_body_simulator()->set_contact_slop(world, dyn::wide_contact_slop);
    get_rigid_body_simulator()->set_contact_bias_factor(world, dyn::wide_contact_bias_factor);
    // The drop ends deeper than the slop, which is then all that is pushed out, slowly.
    const float depth = rest_depth(*this, 1, 0.5f, 300);
    EXPECT_GT(depth, 0.01f);
    EXPECT_LT(depth, 0.025f);
}

TEST(RestingCases, CorrectionsSpreadOverTheStepGiven)
{
    const glm::vec3 none(0.0f);
    for (double dt : {1.0 / 120.0, 1.0 / 30.0}) {
        SCOPED_TRACE(dt);
        FreshWorld w;
        dyn::RigidBodySimulator* simulator = get_rigid_body_simulator();
        // A box 10 mm into the ground: one step pushes out the factor's share of what is past the slop.
        w.box("ground", glm::vec3(0, -1, 0), glm::vec3(100, 1, 100), 0.0f, nullptr, none);
        dyn::RigidBody* sunk = w.box("sunk", glm::vec3(0, 0.49f, 0), glm::vec3(0.5f), 1.0f, nullptr, none);
        // A hinge whose anchors are 10 mm apart: one step closes its factor's share, 0.1.
        dyn::RigidBody* post = w.box("post", glm::vec3(10, 5, 0), glm::vec3(0.2f), 0.0f, nullptr, none);
        dyn::RigidBody* bob = w.box("bob", glm::vec3(11, 5, 0), glm::vec3(0.2f), 1.0f, nullptr, none);
        w.step(1, dt);
        get_joint_system()->insert_hinge_joint(w.world, post->body_folder(), bob->body_folder(), glm::vec3(0, 0, 1),
                                               glm::vec3(10, 5, 0));
        bob->set_position(glm::vec3(11.01f, 5, 0));
        sunk->set_position(glm::vec3(0, 0.49f, 0));
        sunk->set_velocity(dyn::LinearAngular());
        w.step(1, dt);
        const float slop = simulator->contact_slop(w.world);
        const float factor = simulator->contact_bias_factor(w.world);
        EXPECT_NEAR(0.5f - sunk->position().y, 0.01f - factor * (0.01f - slop), 2e-4f);
        EXPECT_NEAR(bob->position().x - 11.0f, 0.009f, 2e-4f);
    }
}

} // namespace
} // namespace phx::test
