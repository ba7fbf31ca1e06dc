/*
 * Drives a TerrainCrowd in fixed time steps and checks how its agents speed up, stop, skip corners
 * and give way to each other. Tests on flat ground request a move, wait for the pending searches
 * and then update, reading position, velocity and the reached flag after each round. Tests of
 * steering alone take an OpenTerrainCrowd and write the corners straight into the agent, so they
 * need no search. Loops that wait for an arrival have a round limit, so an agent that never gets
 * there fails an expectation instead of hanging the run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "crowd/crowd_fixtures.hpp"

namespace nav {
namespace {

using test::OpenTerrainCrowd;

// Horizontal speed: the vec2 drops z, so climbing or sinking doesn't count.
float speed(const glm::vec3& v) { return glm::length(glm::vec2(v)); }

TEST(TerrainCrowd, WithoutAvoidanceAnAgentAcceleratesSlowsAndArrives)
{
    auto ground = test::flat_ground(10.0f);
    TerrainCrowd crowd;
    crowd.rvo_enabled = false;
    crowd.set_default_pathfinder(ground.get());
    const int s = crowd.add_agent({-6, 0, 0}, AgentParams{});
    EXPECT_TRUE(crowd.reached_goal(s));
    crowd.update(0.05f);
    EXPECT_EQ(crowd.position(s), glm::vec3(-6, 0, 0)); // no path yet: stands still
    ASSERT_TRUE(crowd.request_move(s, {6, 0, 0}));
    crowd.wait_for_pending_paths();
    const float dt = 0.05f, step = AgentParams{}.max_acceleration * dt;
    float previous = 0.0f;
    bool slowed = false;
    // The reached flag was true before the request, so round 0 runs whatever it says. 400 rounds
    // of 0.05 s allow 20 s for the 12 units.
    for (int round = 0; round < 400 && !(round > 0 && crowd.reached_goal(s)); ++round) {
        crowd.update(dt);
        const float v = speed(crowd.velocity(s));
        const float left = glm::length(glm::vec2(crowd.position(s)) - glm::vec2(6, 0));
        // Eight steps of 0.4 end at 3.2; a ninth would pass the top speed of 3.5 and be cut short,
        // so the exact gain is checked no further.
        if (round < 8) {
            EXPECT_NEAR(v, previous + step, 1e-4f) << round; // 0.4 more each round
        }
        EXPECT_LE(v, 3.5f + 1e-4f);
        if (v < previous - 1e-4f) {
            slowed = true;
            // The slack is one round's travel at top speed, 0.175, which puts the limit at 1.675
            // units from the goal.
            EXPECT_LT(left, 1.5f + 3.5f * dt); // slows only near the end
        }
        if (crowd.reached_goal(s)) {
            EXPECT_LE(left, 0.4f);
        }
        previous = v;
    }
    EXPECT_TRUE(slowed);
    EXPECT_TRUE(crowd.reached_goal(s));
    EXPECT_LE(glm::length(glm::vec2(crowd.position(s)) - glm::vec2(6, 0)), 0.4f);
}

// The leg after corner (5, 0) runs along +y, and the agent at y = 2 is already 2 units along it.
// Walking back to that corner would be a detour, so one update must move path_index on to 2. The
// agent then aims from (7, 2) at (5, 5): the offset (-2, 3) has length sqrt(13).
TEST(TerrainCrowd, CornerBehindAlongTheNextLegIsSkipped)
{
    OpenTerrainCrowd crowd;
    crowd.rvo_enabled = false;
    const int s = crowd.add_agent({7, 2, 0}, AgentParams{});
    crowd.agent(s).path = {{0, 0, 0}, {5, 0, 0}, {5, 5, 0}};
    crowd.agent(s).reached_goal = false;
    crowd.update(0.01f);
    EXPECT_EQ(crowd.agent(s).path_index, 2);
    const glm::vec2 heading = glm::normalize(glm::vec2(crowd.agent(s).preferred_velocity));
    EXPECT_NEAR(heading.x, -2.0f / std::sqrt(13.0f), 1e-4f);
    EXPECT_NEAR(heading.y, 3.0f / std::sqrt(13.0f), 1e-4f);
    EXPECT_EQ(crowd.path(s).size(), 3u); // passed corners stay in the path
}

// Two agents swap places along one line.
struct HeadOn {
    // Starts above every real distance, so the first round's value replaces it.
    float closest = 1e30f;
    float most_sideways = 0.0f;
    bool arrived = false;
};

// Agent b's whole line is raised by height_gap, while both lines coincide seen from above. Up to
// 1000 rounds of 0.02 s give them 20 s; if that runs out, arrived stays false.
HeadOn run_head_on(float height_gap)
{
    OpenTerrainCrowd crowd;
    const int a = crowd.add_agent({-5, 0, 0}, AgentParams{});
    const int b = crowd.add_agent({5, 0, height_gap}, AgentParams{});
    crowd.agent(a).path = {{-5, 0, 0}, {5, 0, 0}};
    crowd.agent(b).path = {{5, 0, height_gap}, {-5, 0, height_gap}};
    HeadOn r;
    for (int round = 0; round < 1000; ++round) {
        crowd.update(0.02f);
        r.closest = std::min(r.closest, test::closest_pair(crowd, true));
        // The lines run along x, so a y velocity can only come from dodging.
        r.most_sideways = std::max({r.most_sideways, std::abs(crowd.velocity(a).y), std::abs(crowd.velocity(b).y)});
        if (crowd.reached_goal(a) && crowd.reached_goal(b)) {
            r.arrived = true;
            break;
        }
    }
    return r;
}

TEST(TerrainCrowd, HeadOnAgentsSidestepUnlessTheirHeightsPart)
{
    const HeadOn same = run_head_on(0.0f);
    EXPECT_TRUE(same.arrived);
    EXPECT_GT(same.most_sideways, 0.1f);
    // Two radii of 0.6 with 1 cm of tolerance: the centres must stay more than 1.19 apart.
    EXPECT_GT(same.closest, 2 * 0.6f - 0.01f);
    const HeadOn apart = run_head_on(5.0f);
    EXPECT_TRUE(apart.arrived);
    // Compared exactly: with 5 units of height between them neither agent may dodge at all.
    EXPECT_EQ(apart.most_sideways, 0.0f);
    EXPECT_LT(apart.closest, 0.5f); // they pass through each other
}

// The benchmark's crossing: 64 agents of radius 0.35 at speed 10, acceleration 12, neighbour
// distance 5 and horizon 2 s swap sides of a 20 m circle.
TEST(TerrainCrowd, SixtyFourAgentsCrossACircleWithoutOverlapping)
{
    auto ground = test::flat_ground(40.0f);
    TerrainCrowd crowd;
    crowd.set_default_pathfinder(ground.get());
    crowd.angle_samples = 8;
    crowd.ring_samples = 2;
    AgentParams p;
    p.radius = 0.35f;
    p.height = 1.8f;
    p.max_speed = 10.0f;
    p.max_acceleration = 12.0f;
    p.neighbor_dist = 5.0f;
    p.time_horizon = 2.0f;
    const float radius = 20.0f;
    std::vector<glm::vec2> goals;
    for (int k = 0; k < 64; ++k) {
        const float a = 2.0f * 3.1415927f * float(k) / 64.0f;
        const glm::vec2 at(radius * std::cos(a), radius * std::sin(a));
        // The loops below read agents 0 to 63 by index, which relies on an empty crowd handing out
        // its slots in order. Agent 16, for example, starts at about (0, 20) and heads for (0,
        // -20).
        const int s = crowd.add_agent(glm::vec3(at, 0), p);
        ASSERT_TRUE(crowd.request_move(s, glm::vec3(-at, 0)));
        goals.push_back(-at);
    }
    crowd.wait_for_pending_paths();
    float closest = 1e30f, time = 0.0f, arrived = -1.0f;
    // Pair i < j has its flag at i * 64 + j, so pair (2, 5) is entry 133. A flag stays set, so a
    // pair counts once however long it is close.
    std::vector<bool> close(64 * 64, false); // pairs ever closer than twice the radius less 1 cm
    const float dt = 0.01f;
    // Runs on for 3 s after the last arrival, so that the distances taken below are those of
    // agents at rest. Without an arrival it ends after 30 s.
    for (int round = 0; round < 3000 && (arrived < 0.0f || time < arrived + 3.0f); ++round) {
        crowd.update(dt);
        time += dt;
        for (int i = 0; i < 64; ++i)
            for (int j = i + 1; j < 64; ++j) {
                const float d = glm::length(glm::vec2(crowd.position(i)) - glm::vec2(crowd.position(j)));
                closest = std::min(closest, d);
                if (d < 2.0f * p.radius - 0.01f)
                    close[std::size_t(i * 64 + j)] = true;
            }
        bool all = true;
        for (int s = 0; s < 64; ++s)
            all = all && crowd.reached_goal(s);
        // Only the first moment with all agents at their goals is kept; later nudges don't change
        // it.
        if (all && arrived < 0.0f)
            arrived = time;
    }
    float rest = 0.0f;
    for (int s = 0; s < 64; ++s)
        rest = std::max(rest, glm::length(glm::vec2(crowd.position(s)) - goals[std::size_t(s)]));
    std::printf("64 agents: all at their goals after %.2f s, closest pair %.3f m, at most %.3f m off a goal at rest\n",
                arrived, closest, rest);
    RecordProperty("closest_pair_mm", int(closest * 1000.0f));
    EXPECT_GT(arrived, 0.0f);
    EXPECT_LT(arrived, 10.0f);
    EXPECT_GT(closest, 0.5f);
    // Of the 2016 pairs, up to 70 may come closer than 0.69 m, but by the check above none as
    // close as 0.5 m.
    EXPECT_LE(std::count(close.begin(), close.end(), true), 70);
    EXPECT_LE(rest, 0.2f);
}

// The sample fields are plain values that the crowd reads during update, so the old count still
// stands right after they are written. 8 directions on 2 rings make 16 candidates, and 2 more give
// 18.
TEST(TerrainCrowd, SampleSettingsTakeEffectAtTheNextUpdate)
{
    TerrainCrowd crowd;
    crowd.add_agent({}, AgentParams{});
    crowd.update(0.01f);
    EXPECT_EQ(crowd.candidate_count(), 130);
    crowd.angle_samples = 8;
    crowd.ring_samples = 2;
    EXPECT_EQ(crowd.candidate_count(), 130);
    crowd.update(0.01f);
    EXPECT_EQ(crowd.candidate_count(), 18);
}

} // namespace
} // namespace nav
