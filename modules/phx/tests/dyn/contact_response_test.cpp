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

TEST(ContactResponse, CorrectionIsBounded)
{
    // Half a metre deep: the correction asks for its bound, not 6 m/s.
    EXPECT_NEAR(dyn::contact_bias(0.0f, 0.0f, -0.5f, 0.2f, 1.0f / 60.0f, 0.0005f, 1.0f), 1.0f, 1e-6f);
}

} // namespace
} // namespace phx::test
