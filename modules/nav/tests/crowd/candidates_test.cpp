/*
 * Checks, against hand-derived values, the steps by which a crowd agent picks its velocity: a
 * pattern fills a caller's buffer with candidate velocities, time_to_collision rates one relative
 * motion, and choose_velocity combines both into the cheapest candidate. The plane uses rings and
 * space uses spherical shells, each behind two fixed candidates. The choice is also compared with
 * a plain loop over the full candidate list, so changes to the cost weights must be made in both
 * places.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "nav/crowd/candidate_patterns.hpp"
#include "nav/crowd/velocity_selection.hpp"

namespace nav {
namespace {

TEST(RingPattern, CandidateCountsOfTheSampleConfigurationsAndClamps)
{
    // Each count is 2 + angles * rings after clamping angles to 1..64 and rings to 1..8. So {8, 2}
    // gives 2 + 16 = 18, {100, 1} gives 2 + 64 = 66, and {8, 20} gives 2 + 8 * 8 = 66.
    struct Case {
        int angles, rings, count;
    } cases[] = {{8, 2, 18}, {16, 3, 50},  {32, 4, 130}, {64, 6, 386}, {0, 2, 4},
                 {-3, 1, 3}, {100, 1, 66}, {8, 20, 66},  {1, 1, 3}};
    detail::RingPattern pattern;
    // fill() gets a bare pointer without a size, so the buffer must hold the largest pattern.
    std::vector<glm::vec2> out(detail::RingPattern::max_candidates);
    for (const Case& c : cases) {
        pattern.configure(c.angles, c.rings);
        EXPECT_EQ(pattern.candidate_count(), c.count) << c.angles << " x " << c.rings;
        EXPECT_EQ(pattern.fill(3, 2.0f, {0.5f, 0.0f}, out.data()), c.count);
    }
}

TEST(RingPattern, RingsScaleTheSpeedAndSlotsTurnByTheGoldenFraction)
{
    detail::RingPattern pattern;
    pattern.configure(8, 3);
    std::vector<glm::vec2> a(detail::RingPattern::max_candidates), b(a.size());
    ASSERT_EQ(pattern.fill(0, 2.0f, {1.0f, 0.0f}, a.data()), 26);
    // The preferred velocity and standing still come first in the list, whatever the slot.
    EXPECT_EQ(a[0], glm::vec2(1.0f, 0.0f));
    EXPECT_EQ(a[1], glm::vec2(0.0f));
    EXPECT_NEAR(a[2].x, 2.0f, 1e-6f); // slot 0 starts at angle 0
    for (int k = 0; k < 8; ++k) {
        // Rings follow outermost first, 8 entries apart: for top speed 2 their speeds are 2, 1.5
        // and 1, starting at indices 2, 10 and 18.
        EXPECT_NEAR(glm::length(a[std::size_t(2 + k)]), 2.0f, 1e-5f);
        EXPECT_NEAR(glm::length(a[std::size_t(10 + k)]), 1.5f, 1e-5f);
        EXPECT_NEAR(glm::length(a[std::size_t(18 + k)]), 1.0f, 1e-5f);
    }
    pattern.fill(1, 2.0f, {1.0f, 0.0f}, b.data());
    const float turn = std::atan2(b[2].y, b[2].x);
    // Slot 1 is turned by 0.618 of a circle, about 222.5 degrees. atan2 reports that as about
    // -137.5, hence the full turn subtracted.
    EXPECT_NEAR(turn, 0.618034f * 2.0f * 3.1415927f - 2.0f * 3.1415927f, 1e-4f);
}

TEST(ShellPattern, CandidateCountsAndTheEquatorOfOneLatitude)
{
    struct Case {
        // Here the count is 2 + lat * lon * radial, with the limits 12, 32 and 8: {20, 40, 9}
        // becomes 2 + 3072 = 3074, and all zeros become 2 + 1 = 3.
        int lat, lon, radial, count;
    } cases[] = {{1, 3, 1, 5}, {2, 5, 2, 22}, {3, 8, 3, 74}, {5, 12, 5, 302}, {0, 0, 0, 3}, {20, 40, 9, 3074}};
    detail::ShellPattern pattern;
    std::vector<glm::vec3> out(detail::ShellPattern::max_candidates);
    for (const Case& c : cases) {
        pattern.configure(c.lat, c.lon, c.radial);
        EXPECT_EQ(pattern.fill(7, 1.0f, glm::vec3(0), out.data()), c.count) << c.lat << " " << c.lon << " " << c.radial;
    }
    // The polar axis is y, so a single latitude must lie at y = 0 and keep full speed.
    pattern.configure(1, 3, 1);
    pattern.fill(0, 2.0f, glm::vec3(1, 0, 0), out.data());
    for (int k = 2; k < 5; ++k) {
        EXPECT_NEAR(out[std::size_t(k)].y, 0.0f, 1e-6f);
        EXPECT_NEAR(glm::length(out[std::size_t(k)]), 2.0f, 1e-5f);
    }
}

TEST(ShellPattern, DefaultShellsAndNoCandidateOnThePolarAxis)
{
    detail::ShellPattern pattern;
    std::vector<glm::vec3> out(detail::ShellPattern::max_candidates);
    // Without configure() the pattern has 3 latitudes, 8 longitudes and 3 shells: 24 candidates
    // per shell, 74 in all.
    ASSERT_EQ(pattern.fill(5, 4.0f, glm::vec3(0, 0, 4), out.data()), 74);
    const float radii[3] = {4.0f, 2.4f, 1.0f};
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 24; ++k) {
            const glm::vec3 c = out[std::size_t(2 + s * 24 + k)];
            EXPECT_NEAR(glm::length(c), radii[s], 1e-5f);
            // Squared distance from the y axis above a tenth of the squared radius keeps each
            // candidate at least about 0.32 radii off the poles, where longitudes would coincide.
            EXPECT_GT(c.x * c.x + c.z * c.z, 0.1f * radii[s] * radii[s]);
        }
}

TEST(TimeToCollision, Table)
{
    // The largest finite float stands for no collision, so results can be compared exactly and fed
    // to std::min.
    constexpr float never = std::numeric_limits<float>::max();
    struct Case {
        // rel is self minus other and w the relative velocity, so a negative dot product means
        // closing in. Head on, (10 - 2) / 2 = 4 s; in the passing case the sideways offset 5
        // exceeds the radius 2.
        glm::vec2 rel, w;
        float radius, expected;
    } cases[] = {
        {{1, 0}, {-1, 0}, 2.0f, 0.0f},      // overlapping now, deepening
        {{1, 0}, {0, 0}, 2.0f, 0.0f},       // overlapping, standing
        {{1, 0}, {0, 1}, 2.0f, 0.0f},       // overlapping, sliding along
        {{1, 0}, {0.5f, 0}, 2.0f, never},   // overlapping, parting
        {{10, 0}, {0, 0}, 2.0f, never},     // no relative motion
        {{10, 0}, {1, 0}, 2.0f, never},     // moving apart
        {{10, 0}, {-2, 0}, 2.0f, 4.0f},     // head on
        {{10, 5}, {-2, 0}, 2.0f, never},    // passing by
        {{10, 0}, {-1e-5f, 0}, 2.0f, never} // below the motion limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(time_to_collision(c.rel, c.w, c.radius), c.expected) << c.rel.x << " " << c.w.x;
    // Spheres: one above the other counts by the full distance.
    EXPECT_EQ(time_to_collision(glm::vec3(0, 0, 1), glm::vec3(0, 0, -1), 1.2f), 0.0f);
    EXPECT_EQ(time_to_collision(glm::vec3(0, 0, 1), glm::vec3(0, 0, 1), 1.2f), never);
    EXPECT_FLOAT_EQ(time_to_collision(glm::vec3(0, 0, 6), glm::vec3(0, 0, -1), 1.0f), 5.0f);
}

// With nothing around, the preferred velocity wins; pruning keeps the brute-force choice.
TEST(ChooseVelocity, MatchesAnUnprunedSearch)
{
    detail::RingPattern pattern;
    pattern.configure(16, 3);
    std::vector<glm::vec2> cand(detail::RingPattern::max_candidates);
    detail::Neighbours<2> none;
    const detail::Chooser<glm::vec2> self{{2, 0}, {1, 0}, 2.0f, 2.5f};
    const int count = pattern.fill(4, 2.0f, self.preferred, cand.data());
    EXPECT_EQ(detail::choose_velocity(cand.data(), count, self, none), glm::vec2(2, 0));

    detail::Neighbours<2> near;
    const glm::vec2 others[3][2] = {{{-3, 0.2f}, {-2, 0}}, {{-1, -2}, {0, 1}}, {{1.5f, 1.0f}, {0, 0}}};
    for (const auto& o : others) {
        near.rel[0][std::size_t(near.count)] = o[0].x;
        near.rel[1][std::size_t(near.count)] = o[0].y;
        near.velocity[0][std::size_t(near.count)] = o[1].x;
        near.velocity[1][std::size_t(near.count)] = o[1].y;
        // The gap is the squared distance minus the squared sum of radii, negative during an
        // overlap. The first neighbour gives 9.04 - 0.49 = 8.55.
        near.gap[std::size_t(near.count)] = glm::dot(o[0], o[0]) - 0.7f * 0.7f;
        ++near.count;
    }
    float best = std::numeric_limits<float>::max();
    glm::vec2 expected = self.preferred;
    for (int i = 0; i < count; ++i) {
        const glm::vec2 c = cand[std::size_t(i)];
        // The squared speed limit is 4; the small slack keeps outer-ring candidates that rounding
        // pushed just above it.
        if (glm::dot(c, c) > 4.0f + 1e-4f)
            continue;
        // Both deviations are divided by the top speed 2, hence the factor 0.5.
        float cost = 2.0f * glm::length(c - self.preferred) * 0.5f + 0.75f * glm::length(c - self.velocity) * 0.5f;
        float tmin = 2.5f;
        for (const auto& o : others)
            tmin = std::min(tmin, time_to_collision(o[0], 2.0f * c - self.velocity - o[1], 0.7f));
        // The relative velocity 2c - velocity - other assumes the neighbour takes half of the
        // avoidance. For c = (2, 0) the first neighbour is hit after about 0.47 s, so this term is
        // about 8.7; it ranges from 25 on contact to about 2.3 at the horizon.
        cost += 2.5f / (0.1f + tmin / 2.5f);
        // The strict comparison keeps the earliest of equally cheap candidates, so the order of
        // the list matters.
        if (cost < best) {
            best = cost;
            expected = c;
        }
    }
    EXPECT_EQ(detail::choose_velocity(cand.data(), count, self, near), expected);
    // Ensures that the neighbours really change the choice; otherwise the comparison above would
    // prove little.
    EXPECT_NE(expected, self.preferred);
}

// Overlapping a neighbour that stands ahead, the agent leaves the overlap instead of walking on
// through it: only candidates that part the two escape the worst collision term.
TEST(ChooseVelocity, AnOverlapIsLeftByAPartingCandidate)
{
    detail::RingPattern pattern;
    pattern.configure(16, 3);
    std::vector<glm::vec2> cand(detail::RingPattern::max_candidates);
    const detail::Chooser<glm::vec2> self{{2, 0}, {0, 0}, 2.0f, 2.5f};
    const int count = pattern.fill(0, 2.0f, self.preferred, cand.data());
    detail::Neighbours<2> near;
    const glm::vec2 rel(-0.3f, 0.1f); // self minus the neighbour ahead
    near.rel[0][0] = rel.x;
    near.rel[1][0] = rel.y;
    near.gap[0] = glm::dot(rel, rel) - 0.7f * 0.7f;
    near.count = 1;
    const glm::vec2 chosen = detail::choose_velocity(cand.data(), count, self, near);
    // The preferred (2, 0) gives a dot product of -0.6, which deepens the overlap and costs the
    // full 25. Backing off at (-2, 0) costs about 4 + 0.75 + 2.3 = 7, so a parting candidate wins
    // despite its detour.
    EXPECT_GT(glm::dot(chosen, rel), 0.0f);
}

} // namespace
} // namespace nav

namespace nav {
namespace {

// Unlike configure(), which clamps silently, these functions name the offending parameter and its
// given value. Both ends of a range are accepted.
TEST(PatternProblems, OnlyValuesOutsideTheirRangesAreReported)
{
    EXPECT_EQ(detail::ring_pattern_problem(1, 1), "");
    EXPECT_EQ(detail::ring_pattern_problem(64, 8), "");
    EXPECT_EQ(detail::ring_pattern_problem(0, 2), "[nav] Directions per ring must lie in 1..64; 0 given.");
    EXPECT_EQ(detail::ring_pattern_problem(8, 9), "[nav] Rings must lie in 1..8; 9 given.");
    EXPECT_EQ(detail::shell_pattern_problem(12, 32, 8), "");
    EXPECT_EQ(detail::shell_pattern_problem(3, 33, 3), "[nav] Longitudes must lie in 1..32; 33 given.");
    EXPECT_EQ(detail::shell_pattern_problem(-1, 8, 3), "[nav] Latitudes must lie in 1..12; -1 given.");
}

} // namespace
} // namespace nav
