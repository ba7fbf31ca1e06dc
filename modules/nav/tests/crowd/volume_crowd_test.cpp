/*
 * Checks how a VolumeCrowd steers agents in all three axes: arrival, the corners it still reports,
 * avoidance and overlapping requests. Tests that need a search build an open volume, request a
 * move, wait for the pending search and update once before reading the path. The others take an
 * OpenVolumeCrowd and write the corners into the agent directly. Unlike a terrain crowd, this one
 * drops corners once they are passed and empties the path on arrival.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "crowd/crowd_fixtures.hpp"

namespace nav {
namespace {

using test::OpenVolumeCrowd;

TEST(VolumeCrowd, ArrivesExactlyAtTheGoalSlowingWithinTwoUnits)
{
    auto volume = test::open_volume(6.0f);
    VolumeCrowd crowd;
    crowd.set_default_volume_agent(volume.get());
    const int s = crowd.add_agent({-3, -3, -3}, AgentParams{});
    // Uneven coordinates, so a path ending at some rounded position instead of the requested one
    // would show.
    const glm::vec3 goal(3.1f, 2.9f, 3.05f);
    ASSERT_TRUE(crowd.request_move(s, goal));
    crowd.wait_for_pending_paths();
    crowd.update(0.02f);
    std::vector<glm::vec3> path = crowd.path(s);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), goal);
    bool slowed = false;
    float previous = 0.0f;
    for (int round = 0; round < 2000 && !crowd.reached_goal(s); ++round) {
        crowd.update(0.02f);
        const float v = glm::length(crowd.velocity(s)), left = glm::length(crowd.position(s) - goal);
        // Braking counts only within 2 units of the goal; slowing down earlier, say at a corner,
        // is neither counted nor an error.
        if (v < previous - 1e-4f && left < 2.0f)
            slowed = true;
        if (crowd.reached_goal(s)) {
            // The path ends exactly in the goal, but the agent counts as arrived anywhere within
            // 0.12 of it.
            EXPECT_LE(left, 0.12f);
        }
        previous = v;
    }
    EXPECT_TRUE(slowed);
    EXPECT_TRUE(crowd.reached_goal(s));
    EXPECT_TRUE(crowd.path(s).empty());
}

TEST(VolumeCrowd, SearchWithinOneVoxelLeadsStraightToTheGoal)
{
    auto volume = test::open_volume(4.0f);
    VolumeCrowd crowd;
    crowd.set_default_volume_agent(volume.get());
    const int s = crowd.add_agent({0.1f, 0.1f, 0.1f}, AgentParams{});
    ASSERT_TRUE(crowd.request_move(s, {0.3f, 0.2f, 0.15f}));
    crowd.wait_for_pending_paths();
    crowd.update(0.01f);
    EXPECT_EQ(crowd.path(s), std::vector<glm::vec3>{glm::vec3(0.3f, 0.2f, 0.15f)});
    EXPECT_FALSE(crowd.reached_goal(s));
}

// At x = 1.2 the corners at 0 and 1 lie behind the agent, so one update leaves those at 2 and 3. A
// removed agent and the index -1 both read as an empty path.
TEST(VolumeCrowd, PathHoldsOnlyTheCornersAhead)
{
    OpenVolumeCrowd crowd;
    const int s = crowd.add_agent({1.2f, 0, 0}, AgentParams{});
    crowd.agent(s).path = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    crowd.update(0.01f);
    EXPECT_EQ(crowd.path(s), (std::vector<glm::vec3>{{2, 0, 0}, {3, 0, 0}}));
    crowd.remove_agent(s);
    EXPECT_TRUE(crowd.path(s).empty());
    EXPECT_TRUE(crowd.path(-1).empty());
}

// The agents meet head-on along z with a height of only 0.1. In a terrain crowd a height gap lets
// agents ignore each other; here they must still step aside.
TEST(VolumeCrowd, AgentsAboveEachOtherAvoidWhateverTheirHeight)
{
    OpenVolumeCrowd crowd;
    AgentParams p;
    p.height = 0.1f;
    const int a = crowd.add_agent({0, 0, -4}, p);
    const int b = crowd.add_agent({0, 0, 4}, p);
    crowd.agent(a).path = {{0, 0, -4}, {0, 0, 4}};
    crowd.agent(b).path = {{0, 0, 4}, {0, 0, -4}};
    // The loop reads these flags before its first update, so flags left true would end it at once.
    crowd.agent(a).reached_goal = crowd.agent(b).reached_goal = false;
    float closest = 1e30f, sideways = 0.0f;
    for (int round = 0; round < 2000 && !(crowd.reached_goal(a) && crowd.reached_goal(b)); ++round) {
        crowd.update(0.02f);
        // Takes the full distance, not the horizontal one, which is 0 from the start as both
        // agents stand on the z axis.
        closest = std::min(closest, test::closest_pair(crowd, false));
        sideways = std::max(sideways, glm::length(glm::vec2(crowd.velocity(a))));
    }
    EXPECT_TRUE(crowd.reached_goal(a) && crowd.reached_goal(b));
    EXPECT_GT(sideways, 0.1f);
    EXPECT_GT(closest, 2 * p.radius - 0.01f);
}

TEST(VolumeCrowd, RequestDuringASearchIsAcceptedAndNotSearched)
{
    auto volume = test::open_volume(4.0f);
    VolumeCrowd crowd;
    crowd.set_default_volume_agent(volume.get());
    // Holds the first search back, so that it is still pending when the second request comes.
    crowd.workers().starter = &test::late_start;
    const int s = crowd.add_agent({-2, 0, 0}, AgentParams{});
    ASSERT_TRUE(crowd.request_move(s, {2, 1, 0}));
    // The second request returns true but adds no search: one is counted as running, and the path
    // that arrives ends at the first goal.
    EXPECT_TRUE(crowd.request_move(s, {2, -1, 0}));
    EXPECT_EQ(crowd.searches_running(), 1);
    crowd.wait_for_pending_paths();
    crowd.update(0.01f);
    ASSERT_FALSE(crowd.path(s).empty());
    EXPECT_EQ(crowd.path(s).back(), glm::vec3(2, 1, 0));
}

} // namespace
} // namespace nav
