/*
 * Checks simplex reduction on hand-picked points whose nearest feature to the origin, weights and
 * search direction can be worked out on paper. Simplices are built by `of`, changed by one of the
 * process or reduction calls, and read back through their size, vertex order and barycentric
 * weights. Weights are indexed like the vertices, so whatever reorders the vertices must move the
 * weights with them. The last test is separate and compares the scalar and the lane form of a sign
 * flip bit by bit.
 */
#include <bit>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "contact_checks.hpp"
#include "phx/coll/narrow/simplex.hpp"
#include "utils/assumptions.hpp"

namespace {

using phx::coll::Simplex;
using phx::coll::SimplexVertex;
using phx_test::near;

// Newest first, as the loop pushes them.
Simplex of(std::initializer_list<glm::vec3> points)
{
    Simplex s;
    std::vector<glm::vec3> list(points);
    // Walked from the end because s[0] is the vertex pushed last: of({a, b}) pushes b, then a, and
    // leaves a at index 0. The points of a call therefore read in index order.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        SimplexVertex v;
        v.w = *it;
        v.point_a = *it;
        s.push_back(v);
    }
    return s;
}

TEST(Simplex, PushingAFifthVertexFails)
{
    Simplex s = of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    EXPECT_THROW(s.push_back(SimplexVertex{}), assumption_failure);
    EXPECT_THROW(s[4], assumption_failure);
}

TEST(Simplex, KeepReordersAndSkipsMissingIndices)
{
    Simplex s = of({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    s.barycentric = {0.5f, 0.3f, 0.2f, 0.0f};
    // The list gives old indices in their new order. Index 3 names no vertex of this three-point
    // simplex and is dropped, so the size stays 3. Old vertex 2 comes first and has to bring its
    // weight 0.2 along.
    s.keep({2, 1, 0, 3});
    ASSERT_EQ(s.size, 3u);
    EXPECT_EQ(s[0].w, glm::vec3(3, 0, 0));
    EXPECT_EQ(s[2].w, glm::vec3(1, 0, 0));
    EXPECT_FLOAT_EQ(s.barycentric[0], 0.2f);
}

TEST(Simplex, LineCases)
{
    struct Case {
        glm::vec3 a, b;
        std::size_t size;
        float w0, w1;
        glm::vec3 direction;
    };
    // The first segment passes the origin at its midpoint (0, 1, 0), so both ends weigh 0.5 and
    // the direction points straight down. On the second the nearest point is the end (1, 0, 0), so
    // the other vertex is dropped and a single weight of 1 remains.
    const Case cases[] = {
        {{1, 1, 0}, {-1, 1, 0}, 2, 0.5f, 0.5f, {0, -1, 0}},
        {{1, 0, 0}, {2, 0, 0}, 1, 1.0f, 0.0f, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Simplex s = of({c.a, c.b});
        glm::vec3 d;
        s.process_line(d);
        ASSERT_EQ(s.size, c.size);
        EXPECT_FLOAT_EQ(s.barycentric[0], c.w0);
        if (c.size == 2) {
            EXPECT_FLOAT_EQ(s.barycentric[1], c.w1);
        }
        EXPECT_TRUE(near(d, c.direction));
    }
}

TEST(Simplex, OriginOnTheSegmentStillGivesAUnitDirection)
{
    // The nearest point is the origin itself, so the vector towards the origin has no length to
    // normalise. Any unit vector at right angles to the segment is accepted.
    Simplex s = of({{1, 0, 0}, {-1, 0, 0}});
    glm::vec3 d;
    s.process_line(d);
    EXPECT_NEAR(glm::length(d), 1.0f, 1e-6f);
    EXPECT_NEAR(glm::dot(d, glm::vec3(1, 0, 0)), 0.0f, 1e-6f);
}

TEST(Simplex, TriangleFacingEitherWay)
{
    // On either side the origin projects to (0, 0, z): x is 0.5 - 0.25 - 0.25 = 0 and y is -0.25 +
    // 0.25 = 0. b and c weigh the same, so exchanging them shows in s[1] but not in the weights.
    for (float z : {1.0f, -1.0f}) {
        const glm::vec3 a(1, 0, z), b(-1, -1, z), c(-1, 1, z);
        Simplex s = of({a, b, c});
        glm::vec3 d;
        s.process_triangle(d);
        ASSERT_EQ(s.size, 3u);
        EXPECT_EQ(s[0].w, a);
        EXPECT_FLOAT_EQ(s.barycentric[0], 0.5f);
        EXPECT_FLOAT_EQ(s.barycentric[1], 0.25f);
        EXPECT_FLOAT_EQ(s.barycentric[2], 0.25f);
        if (z > 0) {
            EXPECT_EQ(s[1].w, b);
            EXPECT_TRUE(near(d, glm::vec3(0, 0, -1)));
        } else {
            EXPECT_EQ(s[1].w, c); // wound the other way round
            EXPECT_TRUE(near(d, glm::vec3(0, 0, 1)));
        }
    }
}

TEST(Simplex, EnclosingTetrahedronKeepsItsWeights)
{
    // Built as the loop builds it: a base facing the origin, then the apex beyond it.
    Simplex s = of({{1.5f, 0, -1}, {-1, 1.5f, -1}, {-1, -1.5f, -1}});
    glm::vec3 d;
    s.process_triangle(d);
    ASSERT_TRUE(near(d, glm::vec3(0, 0, 1)));
    SimplexVertex apex;
    apex.w = glm::vec3(0, 0, 1);
    s.push_back(apex);
    // The value 7 is a marker: with the origin enclosed there is no direction left to search, and
    // any write to d would show.
    d = glm::vec3(7.0f);
    s.process_tetrahedron(d);
    ASSERT_EQ(s.size, 4u);
    EXPECT_EQ(d, glm::vec3(7.0f));
    float sum = 0.0f;
    glm::vec3 p(0.0f);
    // Summing to 1 and rebuilding the origin has to hold in whatever order the vertices ended up.
    for (std::size_t i = 0; i < 4; ++i) {
        sum += s.barycentric[i];
        p += s.barycentric[i] * s[i].w;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_TRUE(near(p, glm::vec3(0), 1e-5f));
}

TEST(Simplex, NearestReductionFindsTheEdgeAndItsWeights)
{
    // The origin projects onto the edge between the second and third points.
    Simplex s = of({{0, -3, 1}, {-1, -1, 1}, {1, -1, 1}});
    s.reduce_to_nearest();
    ASSERT_EQ(s.size, 2u);
    EXPECT_TRUE(near(s.nearest_point(), glm::vec3(0, -1, 1)));
    EXPECT_FLOAT_EQ(s.barycentric[0], 0.5f);
    // The call has a side effect: it remembers the distance it accepted, so asking again about an
    // unchanged simplex gives false.
    EXPECT_TRUE(s.closer_to_origin());
    EXPECT_FALSE(s.closer_to_origin()); // no progress on the same point
}

// Both forms flip the sign bit alone and leave every other bit, zeros, infinities and NaN
// included, so that a support point comes out the same whichever form built it.
TEST(Simplex, NegatedIfFlipsOnlyTheSignBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 3e-39 is below the smallest normal float, about 1.2e-38, so a form that flushed such values
    // to zero would be caught.
    const glm::vec3 cases[] = {{1.5f, -2.0f, 0.0f}, {-0.0f, inf, -inf}, {nan, 3e-39f, -1e30f}};
    auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    for (const glm::vec3& v : cases) {
        for (bool negate : {false, true}) {
            const std::uint32_t flip = negate ? 0x80000000u : 0u;
            const glm::vec3 scalar = phx::coll::detail::negated_if(v, negate);
            const phx::coll::detail::Lanes lanes =
                phx::coll::detail::negated_if(phx::coll::detail::Lanes{v.x, v.y, v.z, 0.0f}, negate);
            for (int k = 0; k < 3; ++k) {
                // Bits are compared because == takes 0.0 and -0.0 for equal and NaN for different
                // from itself.
                EXPECT_EQ(bits(scalar[k]), bits(v[k]) ^ flip) << k;
                EXPECT_EQ(bits(lanes[k]), bits(v[k]) ^ flip) << k;
            }
        }
    }
}

} // namespace
