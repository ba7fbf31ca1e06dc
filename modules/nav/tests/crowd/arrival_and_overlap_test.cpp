#include <gtest/gtest.h>

#include <cmath>

#include "crowd/crowd_fixtures.hpp"

namespace nav {
namespace {

constexpr float dt = 0.01f;

using test::Fliers;
using test::Walkers;

// What a run of some agents to their goals shows.
struct Run {
    float closest = 1e30f;
    float arrived_at = -1.0f;    // every agent reports its goal
    float most_past_goal = 0.0f; // the largest distance from its goal once an agent came within 0.1 m
    float rest = 0.0f;           // the largest distance from the goals 3 s after the last arrival
    float rest_speed = 0.0f;
};

template <class World>
Run run_to_goals(World& w, const std::vector<glm::vec3>& starts, const std::vector<glm::vec3>& goals, AgentParams p)
{
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_TRUE(w.crowd.request_move(w.crowd.add_agent(starts[i], p), goals[i]));
    w.crowd.wait_for_pending_paths();
    Run r;
    std::vector<bool> been_there(goals.size(), false);
    const auto distance = [&](int i) {
        glm::vec3 d = w.crowd.position(i) - goals[std::size_t(i)];
        if (World::in_plane)
            d.z = 0.0f;
        return glm::length(d);
    };
    for (float t = 0.0f; t < 30.0f; t += dt) {
        w.crowd.update(dt);
        r.closest = std::min(r.closest, test::closest_pair(w.crowd, World::in_plane));
        bool all = true;
        for (int i = 0; i < int(goals.size()); ++i) {
            all = all && w.crowd.reached_goal(i);
            if (distance(i) <= 0.1f)
                been_there[std::size_t(i)] = true;
            if (been_there[std::size_t(i)])
                r.most_past_goal = std::max(r.most_past_goal, distance(i));
        }
        if (all && r.arrived_at < 0.0f)
            r.arrived_at = t;
        if (r.arrived_at >= 0.0f && t >= r.arrived_at + 3.0f)
            break;
    }
    for (int i = 0; i < int(goals.size()); ++i) {
        r.rest = std::max(r.rest, distance(i));
        r.rest_speed = std::max(r.rest_speed, glm::length(w.crowd.velocity(i)));
    }
    return r;
}

template <class World>
void expect_resting_on_goals(const Run& r)
{
    EXPECT_GE(r.arrived_at, 0.0f);
    EXPECT_LE(r.rest, 0.2f);
    EXPECT_LT(r.rest_speed, 0.05f);
}

using test::Optimal;

template <class T>
struct BothCrowds : testing::Test {
};
using Worlds = testing::Types<Walkers, Fliers, Optimal<Walkers>, Optimal<Fliers>>;
TYPED_TEST_SUITE(BothCrowds, Worlds);

TYPED_TEST(BothCrowds, HeadOnAtSpeedTheyPassAndStopOnTheirGoals)
{
    TypeParam w;
    const glm::vec3 a(-9, 0, 0), b(9, 0, 0);
    const Run r = run_to_goals(w, {a, b}, {b, a}, TypeParam::agent());
    expect_resting_on_goals<TypeParam>(r);
    EXPECT_GE(r.closest, 0.69f);
}

TYPED_TEST(BothCrowds, AgentsPlacedOverlappingPartThenGoOn)
{
    TypeParam w;
    const Run r = run_to_goals(w, {{0, 0, 0}, {0.2f, 0.05f, 0}}, {{8, 1, 0}, {8, -1, 0}}, TypeParam::agent());
    expect_resting_on_goals<TypeParam>(r);
    // Apart within a few rounds, and never overlapping again by more than the last centimetre.
    TypeParam again;
    again.crowd.add_agent({0, 0, 0}, TypeParam::agent());
    again.crowd.add_agent({0.2f, 0.05f, 0}, TypeParam::agent());
    for (int round = 0; round < 5; ++round)
        again.crowd.update(dt);
    EXPECT_GE(test::closest_pair(again.crowd, TypeParam::in_plane), 0.69f);
}

// However hard it may brake, a lone agent never runs past its goal by more than 0.2 m.
TYPED_TEST(BothCrowds, ALoneAgentStopsOnItsGoalAtEveryAcceleration)
{
    for (const float acceleration : {2.0f, 5.0f, 8.0f, 12.0f, 30.0f}) {
        TypeParam w;
        AgentParams p = TypeParam::agent();
        p.max_acceleration = acceleration;
        const Run r = run_to_goals(w, {{-8, -2, 1}}, {{8, 3, -1}}, p);
        expect_resting_on_goals<TypeParam>(r);
        EXPECT_LE(r.most_past_goal, 0.2f) << acceleration;
    }
}

// With three sampled directions a crowd meeting in the middle blocks itself on all sides, and
// standing is every agent's cheapest choice; agents that wait on their way step aside until the
// jam dissolves, so everyone still arrives.
TYPED_TEST(BothCrowds, AJamOfFewCandidatesStillDissolves)
{
    TypeParam w;
    w.few_samples();
    std::vector<glm::vec3> starts, goals;
    for (int k = 0; k < 24; ++k) {
        const float a = 2.0f * 3.1415927f * float(k) / 24.0f;
        starts.push_back({8.0f * std::cos(a), 8.0f * std::sin(a), 0});
        goals.push_back(-starts.back());
    }
    const Run r = run_to_goals(w, starts, goals, TypeParam::agent());
    expect_resting_on_goals<TypeParam>(r);
    EXPECT_GT(r.closest, 0.5f);
}

template <class T>
struct OptimalCrowds : testing::Test {
};
using OptimalWorlds = testing::Types<Optimal<Walkers>, Optimal<Fliers>>;
TYPED_TEST_SUITE(OptimalCrowds, OptimalWorlds);

// 32 agents on a ring of 8 m, 1.57 m apart, all crossing to the opposite point: the centre is
// as dense as it gets, and still nobody comes near overlapping, everyone rests on the goal, and
// no later than with the sampled solver.
TYPED_TEST(OptimalCrowds, ADenseRingOf32Resolves)
{
    std::vector<glm::vec3> starts, goals;
    for (int k = 0; k < 32; ++k) {
        const float a = 2.0f * 3.1415927f * float(k) / 32.0f;
        starts.push_back({8.0f * std::cos(a), 8.0f * std::sin(a), 0});
        goals.push_back(-starts.back());
    }
    TypeParam w;
    const Run r = run_to_goals(w, starts, goals, TypeParam::agent());
    expect_resting_on_goals<TypeParam>(r);
    EXPECT_LE(r.rest, 0.1f);
    EXPECT_GE(r.closest, 0.6f);
    TypeParam sampled;
    sampled.crowd.set_velocity_solver(VelocitySolver::sampled);
    const Run s = run_to_goals(sampled, starts, goals, TypeParam::agent());
    EXPECT_LE(r.arrived_at, s.arrived_at);
}

} // namespace
} // namespace nav
