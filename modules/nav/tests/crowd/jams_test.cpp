#include <gtest/gtest.h>

#include <cmath>

#include "crowd/crowd_fixtures.hpp"

namespace nav {
namespace {

constexpr float dt = 0.01f;

// Seconds until `count` walkers on a ring of 20 m, each crossing to the opposite point with the
// optimal solver, all report their goals; negative when they do not within 40 s.
float ring_crossing(int count, const AgentParams& p)
{
    test::Optimal<test::Walkers> w;
    for (int k = 0; k < count; ++k) {
        const float a = 2.0f * 3.1415927f * float(k) / float(count);
        const glm::vec3 start(20.0f * std::cos(a), 20.0f * std::sin(a), 0.0f);
        w.crowd.request_move(w.crowd.add_agent(start, p), -start);
    }
    w.crowd.wait_for_pending_paths();
    for (int round = 1; round <= 4000; ++round) {
        w.crowd.update(dt);
        bool all = round > 1;
        for (int s = 0; s < count && all; ++s)
            all = w.crowd.reached_goal(s);
        if (all)
            return float(round) * dt;
    }
    return -1.0f;
}

// A ring closing in evenly slows down for ever under the reciprocal half-spaces when nothing
// holds its agents' speed up; jammed agents then go one by one. At the benchmarks' acceleration
// and without a practical limit alike, every agent arrives within 1.5 times what a lone one
// needs plus the ring's crowding: the agents passing the centre one after another, two radii
// each at full speed.
TEST(CrowdJams, RingsOfWalkersArriveAtAnyAcceleration)
{
    for (const float acceleration : {12.0f, 1000.0f}) {
        const AgentParams p = test::fast_agent(acceleration, 2.0f);
        const float lone = ring_crossing(1, p);
        ASSERT_GT(lone, 0.0f) << acceleration;
        for (const int count : {16, 26, 32, 64}) {
            const float bound = 1.5f * lone + float(count) * 2.0f * p.radius / p.max_speed;
            const float took = ring_crossing(count, p);
            EXPECT_GT(took, 0.0f) << count << " agents at " << acceleration << " m/s2";
            EXPECT_LE(took, bound) << count << " agents at " << acceleration << " m/s2";
        }
    }
}

} // namespace
} // namespace nav
