#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dyn_world.hpp"

namespace phx::test {
namespace {

// A world of its own for each case of a table.
struct FreshWorld : DynWorld {
    void TestBody() override {}
};

constexpr float ground_half = 100.0f;

// Bodies made inside each other part at a bounded speed and stay on the ground.
TEST(ContactResponse, ColocatedPilesPartGently)
{
    for (int count : {20, 100}) {
        SCOPED_TRACE(count);
        FreshWorld w;
        w.box("ground", glm::vec3(0, -1, 0), glm::vec3(ground_half, 1, ground_half), 0.0f);
        std::vector<dyn::RigidBody*> boxes;
        for (int i = 0; i < count; ++i)
            boxes.push_back(w.box("box" + std::to_string(i), glm::vec3(0, 1, 0), glm::vec3(0.5f), 1.0f));
        float fastest = 0.0f;
        for (int s = 0; s < 30; ++s) {
            w.step();
            for (const dyn::RigidBody* box : boxes)
                fastest = std::max(fastest, glm::length(box->velocity().linear));
        }
        EXPECT_LT(fastest, 15.0f);
        for (const dyn::RigidBody* box : boxes) {
            const glm::vec3 p = box->position();
            EXPECT_LT(std::max(std::abs(p.x), std::abs(p.z)), ground_half) << box->body_folder()->name();
            EXPECT_GT(p.y, 0.0f) << box->body_folder()->name();
        }
    }
}

// A sphere dropped on the ground, both of one material: the heights of its first three bounces
// above the ground.
std::vector<float> bounce_heights(float restitution, float drop)
{
    FreshWorld w;
    auto* bouncy = get_material_system()->folder()->push_back<dyn::Material>("bouncy.material", 0.5f, 0.5f, restitution,
                                                                             dyn::AVERAGE, dyn::AVERAGE);
    constexpr float radius = 0.5f;
    w.box("ground", glm::vec3(0, -1, 0), glm::vec3(ground_half, 1, ground_half), 0.0f, bouncy);
    constexpr float mass = 1.0f;
    dyn::RigidBody* ball = w.sphere("ball", glm::vec3(0, drop + radius, 0), radius, mass, bouncy);
    get_rigid_body_simulator()->set_bodies_can_sleep(w.world, false);
    const float weight = 9.81f * mass;
    auto energy = [&] {
        const float v = glm::length(ball->velocity().linear);
        return 0.5f * mass * v * v + weight * (ball->position().y - radius);
    };
    const float start = weight * drop;
    float gained = 0.0f;
    std::vector<float> heights;
    bool rising = false;
    for (int s = 0; s < 900 && heights.size() < 3; ++s) {
        w.step();
        gained = std::max(gained, energy() - start);
        const float vy = ball->velocity().linear.y;
        if (rising && vy <= 0.0f)
            heights.push_back(ball->position().y - radius);
        rising = vy > 0.0f;
    }
    // The integrator's own error over a flight is far below this; a contact that adds energy is not.
    EXPECT_LT(gained, 0.01f * weight);
    return heights;
}

TEST(ContactResponse, EveryBounceIsLowerThanTheLast)
{
    struct Case {
        float restitution;
        float drop;
    };
    for (const Case& c : {Case{0.25f, 5.0f}, Case{0.5f, 1.0f}, Case{0.5f, 5.0f}, Case{0.75f, 2.0f}, Case{0.75f, 5.0f},
                          Case{1.0f, 0.5f}, Case{1.0f, 2.0f}, Case{1.0f, 5.0f}}) {
        SCOPED_TRACE(testing::Message() << "restitution " << c.restitution << " from " << c.drop << " m");
        const std::vector<float> heights = bounce_heights(c.restitution, c.drop);
        ASSERT_EQ(heights.size(), 3u);
        float previous = c.drop;
        for (float h : heights) {
            EXPECT_LT(h, previous);
            previous = h;
        }
    }
}

TEST(ContactResponse, SlowApproachesDoNotBounce)
{
    // Restitution 1, but the contact closes slower than the threshold: held, not thrown back.
    EXPECT_NEAR(dyn::contact_bias(1.0f, -0.1f, -0.0001f, 0.2f, 1.0f / 60.0f, 0.0005f, 1.0f, 0.5f), 0.0f, 1e-6f);
    // Faster than the threshold: restitution times the approach.
    EXPECT_NEAR(dyn::contact_bias(0.5f, -3.0f, -0.0001f, 0.2f, 1.0f / 60.0f, 0.0005f, 1.0f, 0.5f), 1.5f, 1e-6f);
    // A point kept while apart does not bounce.
    EXPECT_NEAR(dyn::contact_bias(1.0f, -3.0f, 0.01f, 0.2f, 1.0f / 60.0f, 0.0005f, 1.0f, 0.5f), 0.0f, 1e-6f);
}

TEST(ContactResponse, CorrectionIsBoundedAndNeverAddedToABounce)
{
    // Half a metre deep: the correction asks for its bound, not 6 m/s.
    EXPECT_NEAR(dyn::contact_bias(0.0f, 0.0f, -0.5f, 0.2f, 1.0f / 60.0f, 0.0005f, 1.0f, 0.5f), 1.0f, 1e-6f);
    // A bounce from deep in the surface: the faster of the two, not their sum.
    EXPECT_NEAR(dyn::contact_bias(1.0f, -6.0f, -0.1f, 0.2f, 1.0f / 60.0f, 0.0005f, 10.0f, 0.5f), 6.0f, 1e-5f);
    EXPECT_NEAR(dyn::contact_bias(0.1f, -6.0f, -0.1f, 0.2f, 1.0f / 60.0f, 0.0005f, 10.0f, 0.5f),
                0.2f * (0.1f - 0.0005f) * 60.0f, 1e-5f);
}

// Under the defaults, sleeping on: a body falls asleep only once the correction brought it back
// to the slop, nearly.
TEST(ContactResponse, SleepersRestWithinAMillimetreOfTheirSupport)
{
    struct Case {
        const char* what;
        int count;
        float lift;
    };
    for (const Case& c : {Case{"box dropped from 0.5 m", 1, 0.5f}, Case{"box dropped from 2 m", 1, 2.0f},
                          Case{"bottom of a 4-box stack", 4, 0.0f}}) {
        SCOPED_TRACE(c.what);
        FreshWorld w;
        w.box("ground", glm::vec3(0, -1, 0), glm::vec3(ground_half, 1, ground_half), 0.0f);
        std::vector<dyn::RigidBody*> boxes;
        for (int i = 0; i < c.count; ++i)
            boxes.push_back(
                w.box("box" + std::to_string(i), glm::vec3(0, c.lift + 0.5f + float(i), 0), glm::vec3(0.5f), 1.0f));
        w.step(300);
        for (const dyn::RigidBody* box : boxes)
            EXPECT_TRUE(box->is_sleeping()) << box->body_folder()->name();
        const float depth = 0.5f - boxes.front()->position().y;
        EXPECT_LT(depth, 0.001f);
        EXPECT_GT(depth, -0.001f);
    }
}

} // namespace
} // namespace phx::test
