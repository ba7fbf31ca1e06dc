#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include <glm/geometric.hpp>

#include "nav/crowd/linear_program.hpp"
#include "nav/crowd/reciprocal_avoidance.hpp"

namespace nav::detail {
namespace {

using H2 = HalfSpace<glm::vec2>;
using H3 = HalfSpace<glm::vec3>;

// The half-space x >= c (and its turns): offsets and normals are easy to read in the table.
H2 half2(glm::vec2 normal, float offset)
{
    normal = glm::normalize(normal);
    return {normal * offset, normal};
}
H3 half3(glm::vec3 normal, float offset)
{
    normal = glm::normalize(normal);
    return {normal * offset, normal};
}

struct PlaneCase {
    const char* what;
    std::vector<H2> spaces;
    glm::vec2 target;
    bool along;
    int met;          // what best_permitted answers
    glm::vec2 answer; // checked when every half-space is met
};

TEST(LinearProgram, PlaneCases)
{
    const float s = std::sqrt(0.5f);
    const std::vector<PlaneCase> cases = {
        {"free target", {}, {0.5f, 0.25f}, false, 0, {0.5f, 0.25f}},
        {"too fast is cut to the speed", {}, {3, 4}, false, 0, {0.6f, 0.8f}},
        {"already permitted", {half2({1, 0}, -0.5f)}, {0.2f, 0.1f}, false, 1, {0.2f, 0.1f}},
        {"onto the boundary", {half2({1, 0}, 0.5f)}, {0, 0.3f}, false, 1, {0.5f, 0.3f}},
        {"boundary point inside the ball", {half2({1, 0}, 0.6f)}, {0, 0.9f}, false, 1, {0.6f, 0.8f}},
        {"into the corner", {half2({1, 0}, 0.3f), half2({0, 1}, 0.4f)}, {0, 0}, false, 2, {0.3f, 0.4f}},
        {"redundant second", {half2({1, 0}, 0.3f), half2({1, 0}, 0.1f)}, {0, 0}, false, 2, {0.3f, 0}},
        {"order does not matter", {half2({0, 1}, 0.4f), half2({1, 0}, 0.3f)}, {0, 0}, false, 2, {0.3f, 0.4f}},
        {"farthest along", {half2({-1, 0}, -s)}, {1, 0}, true, 1, {s, s}},
        {"beyond the speed", {half2({1, 0}, 1.5f)}, {0, 0}, false, 0, {}},
        {"parallel and apart", {half2({1, 0}, 0.2f), half2({-1, 0}, 0.2f)}, {0, 0}, false, 1, {}},
        {"corner outside the ball", {half2({1, 0}, 0.8f), half2({0, 1}, 0.8f)}, {0, 0}, false, 1, {}},
    };
    for (const PlaneCase& c : cases) {
        glm::vec2 out(99.0f);
        const int met =
            best_permitted(c.spaces.data(), int(c.spaces.size()), 1.0f, Objective<glm::vec2>{c.target, c.along}, out);
        EXPECT_EQ(met, c.met) << c.what;
        EXPECT_LE(glm::length(out), 1.0f + 1e-5f) << c.what;
        for (int k = 0; k < met; ++k)
            EXPECT_LE(penetration(out, c.spaces[std::size_t(k)]), 1e-5f) << c.what;
        if (met == int(c.spaces.size())) {
            EXPECT_NEAR(out.x, c.answer.x, 1e-5f) << c.what;
            EXPECT_NEAR(out.y, c.answer.y, 1e-5f) << c.what;
        }
    }
}

struct SpaceCase {
    const char* what;
    std::vector<H3> spaces;
    glm::vec3 target;
    int met;
    glm::vec3 answer;
};

TEST(LinearProgram, SpaceCases)
{
    const std::vector<SpaceCase> cases = {
        {"free target", {}, {0.1f, 0.2f, 0.3f}, 0, {0.1f, 0.2f, 0.3f}},
        {"too fast is cut to the speed", {}, {0, 3, 4}, 0, {0, 0.6f, 0.8f}},
        {"onto the plane", {half3({0, 0, 1}, 0.5f)}, {0.1f, 0.2f, 0}, 1, {0.1f, 0.2f, 0.5f}},
        {"onto the rim of the plane's disc", {half3({0, 0, 1}, 0.6f)}, {2, 0, 0}, 1, {0.8f, 0, 0.6f}},
        {"onto the line of two planes",
         {half3({0, 0, 1}, 0.3f), half3({1, 0, 0}, 0.4f)},
         {0, 0.1f, 0},
         2,
         {0.4f, 0.1f, 0.3f}},
        {"into the corner of three",
         {half3({0, 0, 1}, 0.3f), half3({1, 0, 0}, 0.4f), half3({0, 1, 0}, 0.2f)},
         {0, 0, 0},
         3,
         {0.4f, 0.2f, 0.3f}},
        {"beyond the speed", {half3({0, 1, 0}, 1.2f)}, {0, 0, 0}, 0, {}},
        {"parallel and apart", {half3({0, 1, 0}, 0.2f), half3({0, -1, 0}, 0.2f)}, {0, 0, 0}, 1, {}},
        {"line outside the ball", {half3({0, 0, 1}, 0.7f), half3({1, 0, 0}, 0.75f)}, {0, 0, 0}, 1, {}},
    };
    for (const SpaceCase& c : cases) {
        glm::vec3 out(99.0f);
        const int met =
            best_permitted(c.spaces.data(), int(c.spaces.size()), 1.0f, Objective<glm::vec3>{c.target, false}, out);
        EXPECT_EQ(met, c.met) << c.what;
        EXPECT_LE(glm::length(out), 1.0f + 1e-5f) << c.what;
        for (int k = 0; k < met; ++k)
            EXPECT_LE(penetration(out, c.spaces[std::size_t(k)]), 1e-5f) << c.what;
        if (met == int(c.spaces.size())) {
            EXPECT_NEAR(glm::length(out - c.answer), 0.0f, 1e-5f) << c.what;
        }
    }
}

// x >= 0.5, x <= -0.5 and y >= 0.2 cannot all hold: the least penetrating velocity sits
// halfway between the first two, 0.5 inside neither, and meets the third.
TEST(LinearProgram, InfeasibleFallsBackToTheLeastPenetration)
{
    const std::vector<H2> spaces = {half2({0, 1}, 0.2f), half2({1, 0}, 0.5f), half2({-1, 0}, 0.5f)};
    H2 scratch[3];
    glm::vec2 out;
    const int met = best_permitted(spaces.data(), 3, 1.0f, Objective<glm::vec2>{{0.9f, -0.3f}, false}, out);
    ASSERT_EQ(met, 2);
    least_penetrating(spaces.data(), 3, 0, met, 1.0f, out, scratch);
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    float worst = 0.0f;
    for (const H2& h : spaces)
        worst = std::max(worst, penetration(out, h));
    EXPECT_NEAR(worst, 0.5f, 1e-5f);
    EXPECT_LE(glm::length(out), 1.0f + 1e-5f);

    // Kept first: x >= 0.5 holds, so x <= -0.5 is missed by 1 at least, and nothing else by more.
    const std::vector<H2> kept = {half2({1, 0}, 0.5f), half2({-1, 0}, 0.5f), half2({0, 1}, 0.2f)};
    ASSERT_EQ(best_permitted(kept.data(), 3, 1.0f, Objective<glm::vec2>{{-0.9f, 0}, false}, out), 1);
    least_penetrating(kept.data(), 3, 1, 1, 1.0f, out, scratch);
    EXPECT_LE(penetration(out, kept[0]), 1e-5f);
    EXPECT_NEAR(out.x, 0.5f, 1e-5f);
    EXPECT_LE(penetration(out, kept[2]), 1.0f + 1e-5f);

    const std::vector<H3> apart = {half3({0, 0, 1}, 0.2f), half3({1, 0, 0}, 0.5f), half3({-1, 0, 0}, 0.5f)};
    H3 scratch3[3];
    glm::vec3 out3;
    ASSERT_EQ(best_permitted(apart.data(), 3, 1.0f, Objective<glm::vec3>{{0.9f, 0, 0}, false}, out3), 2);
    least_penetrating(apart.data(), 3, 0, 2, 1.0f, out3, scratch3);
    EXPECT_NEAR(out3.x, 0.0f, 1e-5f);
    EXPECT_LE(glm::length(out3), 1.0f + 1e-5f);
}

// The pair-wise promise of the half-spaces: when both agents of a pair take any velocity their
// half-spaces permit, they do not meet within the horizon.
template <class V>
void expect_pairs_kept_apart(std::mt19937& random)
{
    constexpr int D = V::length();
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f), speed(-2.0f, 2.0f), unit(0.0f, 1.0f);
    const float horizon = 2.0f, r = 0.7f;
    int checked = 0;
    while (checked < 300) {
        V pa, pb, va, vb;
        for (int k = 0; k < D; ++k) {
            pa[k] = coordinate(random);
            pb[k] = coordinate(random);
            va[k] = speed(random);
            vb[k] = speed(random);
        }
        if (glm::length(pa - pb) <= r + 0.01f)
            continue;
        const auto neighbour = [&](const V& self, const V& other, const V& other_velocity) {
            Neighbours<D> near;
            near.count = 1;
            for (int k = 0; k < D; ++k) {
                near.rel[std::size_t(k)][0] = self[k] - other[k];
                near.velocity[std::size_t(k)][0] = other_velocity[k];
            }
            near.gap[0] = glm::dot(self - other, self - other) - r * r;
            return near;
        };
        const HalfSpace<V> ha = reciprocal_half_space(va, neighbour(pa, pb, vb), 0, horizon, 0.01f);
        const HalfSpace<V> hb = reciprocal_half_space(vb, neighbour(pb, pa, va), 0, horizon, 0.01f);
        EXPECT_NEAR(glm::dot(ha.normal, hb.normal), -1.0f, 1e-4f); // the two halves mirror each other
        for (int trial = 0; trial < 4; ++trial) {
            // Permitted velocities a little inside the half-spaces (on their boundaries two
            // velocities may graze): next to the boundary points, the tightest choice, and beyond.
            V da(0.0f), db(0.0f);
            for (int k = 0; k < D; ++k) {
                da[k] = speed(random);
                db[k] = speed(random);
            }
            const auto inside = [trial](const HalfSpace<V>& h, const V& d) {
                const V off = trial == 0 ? V(0.0f) : d - h.normal * std::min(glm::dot(d, h.normal), 0.0f);
                return h.point + off + h.normal * 1e-3f;
            };
            const V a = inside(ha, da), b = inside(hb, db);
            EXPECT_LT(penetration(a, ha), 0.0f);
            EXPECT_LT(penetration(b, hb), 0.0f);
            const float t = time_to_collision(pa - pb, a - b, r);
            EXPECT_GE(t, horizon * 0.999f) << "trial " << trial;
        }
        ++checked;
    }
}

TEST(ReciprocalHalfSpaces, PairsThatKeepToThemDoNotMeetWithinTheHorizon)
{
    std::mt19937 random(7);
    expect_pairs_kept_apart<glm::vec2>(random);
    expect_pairs_kept_apart<glm::vec3>(random);
}

// Overlapping agents leave their half-spaces pointing apart and part within the round.
TEST(ReciprocalHalfSpaces, OverlappingPairsPartWithinTheRound)
{
    Neighbours<2> near;
    near.count = 1;
    near.rel[0][0] = -0.3f; // the neighbour stands 0.3 to the right, 0.7 would be touching
    near.rel[1][0] = 0.0f;
    near.gap[0] = 0.09f - 0.49f;
    const HalfSpace<glm::vec2> h = reciprocal_half_space(glm::vec2(0.0f), near, 0, 2.0f, 0.1f);
    EXPECT_NEAR(h.normal.x, -1.0f, 1e-5f);
    // Half of the 0.4 overlap in the 0.1 s round: at least 2 m/s away from the neighbour.
    EXPECT_NEAR(glm::dot(h.point, h.normal), 2.0f, 1e-4f);
}

// Neighbours on every side closing in fast leave no velocity that keeps clear of them all;
// the choice then is the least penetrating one, finite and within the speed.
TEST(ReciprocalSolverTest, SurroundedByClosingNeighboursTheChoiceStaysFinite)
{
    for (const float dt : {0.01f, 0.1f}) {
        Neighbours<3> near;
        const glm::vec3 around[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},         {0, -1, 0},
                                    {0, 0, 1}, {0, 0, -1}, {0.5f, 0.5f, 0.5f}};
        for (const glm::vec3& at : around) {
            const int m = near.count++;
            const glm::vec3 rel = -0.5f * at;
            for (int k = 0; k < 3; ++k) {
                near.rel[std::size_t(k)][std::size_t(m)] = rel[k];
                near.velocity[std::size_t(k)][std::size_t(m)] = -3.0f * at[k];
            }
            near.gap[std::size_t(m)] = glm::dot(rel, rel) - 0.49f;
        }
        ReciprocalSolver<glm::vec3> solver;
        const Chooser<glm::vec3> self{{1, 0, 0}, {0, 0, 0}, 1.0f, 2.0f};
        const glm::vec3 v = solver.choose(self, near, dt);
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_LE(glm::length(v), 1.0f + 1e-4f);
        // No velocity within the speed is permitted by every half-space: the fallback ran.
        glm::vec3 any;
        EXPECT_LT(best_permitted(solver.half_spaces(), solver.half_space_count(), 1.0f,
                                 Objective<glm::vec3>{self.preferred, false}, any),
                  solver.half_space_count());
    }
}

// With an acceleration limit the choice stays among the velocities reachable this round, even
// when the neighbour asks for a larger change.
TEST(ReciprocalSolverTest, TheChoiceKeepsWithinTheRoundsChange)
{
    Neighbours<2> near;
    near.count = 1;
    near.rel[0][0] = -2.0f; // 2 m ahead, closing at 4 m/s
    near.velocity[0][0] = -2.0f;
    near.gap[0] = 4.0f - 0.49f;
    ReciprocalSolver<glm::vec2> solver;
    for (const float change : {0.05f, 0.5f}) {
        const Chooser<glm::vec2> self{{2, 0}, {2, 0}, 3.0f, 2.0f, change};
        const glm::vec2 v = solver.choose(self, near, 0.01f);
        // The octagon's corners lie 1/cos(22.5 degrees) out.
        EXPECT_LE(glm::length(v - self.velocity), change * 1.0824f + 1e-5f) << change;
        EXPECT_GT(glm::length(v - self.velocity), 0.5f * change) << change; // and it does turn
    }
}

} // namespace
} // namespace nav::detail
