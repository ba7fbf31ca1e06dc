#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dyn_world.hpp"
#include "phx/coll/collision_system.hpp"

namespace phx::test {
namespace {

using Caps = DynWorld;

std::size_t lines_naming(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// More bodies in one spot than the caps allow: what is dropped is said, once a world, with its
// counts, and the step goes on.
TEST_F(Caps, WorkDroppedPastTheCapsIsSaidOnceAWorld)
{
    // The brute force broad phase keeps every pair (the others bound each collider's partners):
    // 200 spheres at one point are 19,900 touching pairs, past the 16,384 of one detection.
    get_collision_system()->set_broad_kind(coll::BroadKind::BRUTE);
    com::Folder* second = get_world_system()->insert_world({"second"});
    const int count = 200;
    for (com::Folder* into : {world, second}) {
        std::swap(world, into);
        for (int i = 0; i < count; ++i)
            sphere("s" + std::to_string(i), glm::vec3(0.001f * float(i % 7), 0.001f * float(i % 5), 0), 0.5f, 1.0f,
                   nullptr, glm::vec3(0));
        std::swap(world, into);
    }
    coll::CollisionSystem* collisions = get_collision_system();
    dyn::RigidBodySimulator* simulator = get_rigid_body_simulator();
    for (int i = 0; i < 20; ++i) {
        simulator->step(world, 1.0 / 60.0);
        simulator->step(second, 1.0 / 60.0);
    }
    const auto& detection = collisions->reports();
    ASSERT_EQ(detection.size(), 2u);
    EXPECT_EQ(lines_naming(detection, "\"/phx/worlds/world\""), 1u);
    EXPECT_EQ(lines_naming(detection, "\"/phx/worlds/second\""), 1u);
    // The cap and the pairs left over: 19,900 candidates less the 16,384 taken.
    EXPECT_NE(detection[0].find("16384 collisions"), std::string::npos) << detection[0];
    EXPECT_NE(detection[0].find("3516 more candidate pairs"), std::string::npos) << detection[0];

    // The manifolds outlive their detection: pairs that start touching once the first ones
    // part find the manifold cap full.
    const auto& dynamics = simulator->reports();
    EXPECT_EQ(lines_naming(dynamics, "\"/phx/worlds/world\" holds 16384 contact manifolds"), 1u);
    EXPECT_EQ(lines_naming(dynamics, "\"/phx/worlds/second\" holds 16384 contact manifolds"), 1u);
    EXPECT_LE(simulator->contact_manifolds(world).size(), coll::CollisionSystem::max_collisions_per_step);
}

} // namespace
} // namespace phx::test
