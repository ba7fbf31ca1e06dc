#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "crowd/crowd_fixtures.hpp"

namespace nav {
namespace {

constexpr float dt = 0.01f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

using test::Fliers;
using test::Optimal;
using test::Walkers;

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The first active agent whose position or velocity is not finite, or -1.
template <class Crowd>
int first_non_finite(const Crowd& crowd)
{
    for (int s = 0; s < crowd.capacity(); ++s)
        if (crowd.is_active(s) && !(finite(crowd.position(s)) && finite(crowd.velocity(s))))
            return s;
    return -1;
}

template <class T>
struct DegenerateAgents : testing::Test {
};
using Worlds = testing::Types<Walkers, Fliers, Optimal<Walkers>, Optimal<Fliers>>;
TYPED_TEST_SUITE(DegenerateAgents, Worlds);

// A squad spawned at one spawn point: every state stays finite and the squad stands apart (the
// closest pair at 90 % of the radii together) within 2 s, whatever its agents were told.
TYPED_TEST(DegenerateAgents, AgentsSpawnedAtOnePointPartWithinTwoSeconds)
{
    const glm::vec3 spawn(1.0f, -2.0f, 0.0f);
    const struct {
        const char* what;
        std::function<glm::vec3(int)> goal; // none: no request
    } orders[] = {
        {"no goal", nullptr},
        {"goal at the spawn point", [&](int) { return spawn; }},
        {"one goal for all", [&](int) { return spawn + glm::vec3(6, 3, 0); }},
        {"each its own way",
         [&](int k) { return spawn + glm::vec3(7.0f * std::cos(float(k)), 7.0f * std::sin(float(k)), 0); }},
    };
    for (const auto& order : orders)
        for (const int count : {2, 8, 64}) {
            TypeParam w;
            const AgentParams p = TypeParam::agent();
            for (int k = 0; k < count; ++k) {
                const int slot = w.crowd.add_agent(spawn, p);
                if (order.goal)
                    w.crowd.request_move(slot, order.goal(k));
            }
            w.crowd.wait_for_pending_paths();
            testing::internal::CaptureStderr();
            float apart_at = -1.0f;
            int spoilt_in = 0; // the first round that left a state non-finite
            for (int round = 1; round <= 600 && !spoilt_in; ++round) {
                w.crowd.update(dt);
                if (first_non_finite(w.crowd) >= 0)
                    spoilt_in = round;
                if (apart_at < 0.0f && test::closest_pair(w.crowd, TypeParam::in_plane) >= 0.9f * 2.0f * p.radius)
                    apart_at = float(round) * dt;
            }
            // Parted by their own rounds, not put back after turning non-finite.
            EXPECT_EQ(testing::internal::GetCapturedStderr().find("turned non-finite"), std::string::npos)
                << order.what << ", " << count << " agents";
            EXPECT_EQ(spoilt_in, 0) << order.what << ", " << count << " agents";
            EXPECT_GE(apart_at, 0.0f) << order.what << ", " << count << " agents";
            EXPECT_LE(apart_at, 2.0f) << order.what << ", " << count << " agents";
        }
}

// Agents exactly on each other's way (head on along one line, or one standing on the way of
// another) still pass, stay finite and stop on their goals.
TYPED_TEST(DegenerateAgents, AgentsExactlyOnEachOthersWayPass)
{
    using Leg = std::pair<glm::vec3, glm::vec3>;
    const struct {
        const char* what;
        std::vector<Leg> legs; // start, goal; a goal equal to the start stands
    } cases[] = {
        {"head on along x", {{{-8, 0, 0}, {8, 0, 0}}, {{8, 0, 0}, {-8, 0, 0}}}},
        {"head on along y", {{{0, -8, 0}, {0, 8, 0}}, {{0, 8, 0}, {0, -8, 0}}}},
        {"two and two head on",
         {{{-8, 0, 0}, {8, 0, 0}}, {{-6, 0, 0}, {6, 0, 0}}, {{8, 0, 0}, {-8, 0, 0}}, {{6, 0, 0}, {-6, 0, 0}}}},
        {"one standing on the way", {{{-8, 0, 0}, {8, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}}},
    };
    for (const auto& c : cases) {
        TypeParam w;
        for (const Leg& leg : c.legs)
            w.crowd.request_move(w.crowd.add_agent(leg.first, TypeParam::agent()), leg.second);
        w.crowd.wait_for_pending_paths();
        float arrived_at = -1.0f;
        for (int round = 1; round <= 1500 && arrived_at < 0.0f; ++round) {
            w.crowd.update(dt);
            ASSERT_EQ(first_non_finite(w.crowd), -1) << c.what << ", round " << round;
            bool all = true;
            for (int s = 0; s < int(c.legs.size()); ++s)
                all = all && w.crowd.reached_goal(s);
            if (all && round > 1)
                arrived_at = float(round) * dt;
        }
        EXPECT_GE(arrived_at, 0.0f) << c.what;
        for (int s = 0; s < int(c.legs.size()); ++s) {
            glm::vec3 off = w.crowd.position(s) - c.legs[std::size_t(s)].second;
            if (TypeParam::in_plane)
                off.z = 0.0f;
            EXPECT_LE(glm::length(off), 0.75f) << c.what << ", agent " << s;
        }
    }
}

// One agent whose state turns non-finite among 63 crossing a ring: it is put back where it
// last was finite and stopped, said once, and every other agent stays finite.
TYPED_TEST(DegenerateAgents, OneBadAgentAmong63LeavesTheOthersFinite)
{
    using Agent = typename decltype(TypeParam::crowd)::Agent;
    const struct {
        const char* what;
        std::function<void(Agent&)> spoil;
        bool surely; // turns non-finite with either solver (the others may be chosen around)
    } cases[] = {
        {"position NaN", [](Agent& a) { a.position.x = nan; }, true},
        {"velocity infinite", [](Agent& a) { a.velocity.y = inf; }, true},
        {"speed NaN", [](Agent& a) { a.max_speed = nan; }, true},
        {"acceleration NaN", [](Agent& a) { a.max_acceleration = nan; }, false},
        {"acceleration infinite", [](Agent& a) { a.max_acceleration = inf; }, false},
        {"horizon NaN", [](Agent& a) { a.time_horizon = nan; }, false},
    };
    constexpr int bad = 17;
    for (const auto& c : cases) {
        TypeParam w;
        for (int k = 0; k < 64; ++k) {
            const float a = 2.0f * 3.1415927f * float(k) / 64.0f;
            const glm::vec3 start(12.0f * std::cos(a), 12.0f * std::sin(a), 0.0f);
            w.crowd.request_move(w.crowd.add_agent(start, TypeParam::agent()), -start);
        }
        w.crowd.wait_for_pending_paths();
        for (int round = 0; round < 20; ++round)
            w.crowd.update(dt);
        const glm::vec3 before = w.crowd.position(bad);
        c.spoil(w.crowd.agent(bad));
        testing::internal::CaptureStderr();
        int spoilt_in = 0; // the first round that left a state non-finite
        for (int round = 1; round <= 200 && !spoilt_in; ++round) {
            w.crowd.update(dt);
            if (first_non_finite(w.crowd) >= 0)
                spoilt_in = round;
            // Put back where it last was finite, and stopped: one round moves it little.
            if (round == 1 && c.surely) {
                EXPECT_LE(glm::length(w.crowd.position(bad) - before), TypeParam::agent().radius) << c.what;
            }
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(spoilt_in, 0) << c.what;
        const std::string line = "[nav] agent " + std::to_string(bad) + " turned non-finite";
        const std::size_t first = said.find(line);
        if (c.surely) {
            EXPECT_NE(first, std::string::npos) << c.what << ": " << said;
        }
        if (first != std::string::npos) {
            EXPECT_EQ(said.find(line, first + 1), std::string::npos) << c.what << ": " << said;
        }
    }
}

} // namespace
} // namespace nav
