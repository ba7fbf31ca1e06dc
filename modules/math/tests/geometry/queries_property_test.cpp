// Closest points against brute force: one argument is sampled densely and the other measured
// exactly with a query already checked against sampling, so every answer must lie within the
// sampling step of the sampled minimum, and never above it.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "helpers.hpp"
#include "math/geometry/queries.hpp"

namespace {

using namespace geometry;
using geometry_test::RandomPoints;

// Tolerance handed to the queries, the same at every input scale.
constexpr float eps = 1e-5f;
constexpr int cases = 150;

// Point i of n steps from a to b; i = 0 and i = n give the two ends.
glm::vec3 on_segment(const glm::vec3& a, const glm::vec3& b, int i, int n) { return a + (b - a) * (float(i) / n); }

// Takes n + 1 samples, ends included, so neighbours are |b - a| / n apart; callers pass that
// spacing on as the allowed step.
float sampled_point_segment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, int n = 4000)
{
    float best = std::numeric_limits<float>::max();
    for (int i = 0; i <= n; ++i)
        best = std::min(best, glm::distance(p, on_segment(a, b, i, n)));
    return best;
}

// Walks a triangular grid: i + j <= n keeps the weights of b and c at a sum of at most 1, so no
// sample leaves the triangle. For n = 150 that is 151 * 152 / 2 = 11476 points.
template <typename Distance>
float sampled_triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, int n, Distance&& distance)
{
    float best = std::numeric_limits<float>::max();
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j)
            best = std::min(best, distance(a + (b - a) * (float(i) / n) + (c - a) * (float(j) / n)));
    return best;
}

/// The record is consistent and lies within `step` of the sampled minimum, never above it; the
/// rounding allowance follows the scale of the input.
void expect_agrees(const ClosestPoints& r, float sampled, float step, float scale, const char* what, int k)
{
    // At scale 10 this allows 4e-5, at scale 0.02 only 8e-8; a fixed allowance would be too strict
    // for the first or meaningless for the second.
    const float rounding = 4e-6f * scale;
    EXPECT_NEAR(r.distance, glm::distance(r.first, r.second), rounding) << what << " case " << k;
    // Samples belong to the shape, so the true minimum can't be larger than the best of them. It
    // can't be smaller by more than the step either, because moving a point by some length changes
    // its distance by at most that length.
    EXPECT_LE(r.distance, sampled + rounding) << what << " case " << k;
    EXPECT_GE(r.distance, sampled - step - rounding) << what << " case " << k;
}

// Mixed scales and, every fifth case, a degenerate argument.
struct Inputs {
    explicit Inputs(unsigned seed) : random(seed) {}

    float next_scale()
    {
        const float scales[] = {1.0f, 0.02f, 10.0f};
        // Each call advances the cycle, so a test must call this once per case. The scale then
        // repeats every three cases, and since 3 shares no factor with the 4, 5 or 7 of the
        // special cases, those meet every scale.
        return scales[counter++ % 3];
    }
    glm::vec3 point(float scale) { return random() * scale; }

    RandomPoints random;
    int counter = 0;
};

TEST(ClosestPointProperties, PointSegment)
{
    Inputs in(11);
    for (int k = 0; k < cases; ++k) {
        const float s = in.next_scale();
        const glm::vec3 p = in.point(s), a = in.point(s);
        // Every fifth segment shrinks to a point. Its step is then 0, so the query must match the
        // plain point distance up to rounding.
        const glm::vec3 b = k % 5 == 0 ? a : in.point(s);
        ClosestPoints r = closest_points_point_segment(p, a, b, eps);
        expect_agrees(r, sampled_point_segment(p, a, b), glm::distance(a, b) / 4000.0f, s, "point-segment", k);
        EXPECT_EQ(r.first, p);
        // The two partial lengths add up to the whole only if the answer lies on the segment
        // between a and b.
        EXPECT_NEAR(glm::distance(a, r.second) + glm::distance(r.second, b), glm::distance(a, b), 1e-5f * s);
    }
}

TEST(ClosestPointProperties, SegmentSegment)
{
    Inputs in(12);
    for (int k = 0; k < cases; ++k) {
        const float s = in.next_scale();
        const glm::vec3 p1 = in.point(s), q1 = in.point(s), p2 = in.point(s);
        glm::vec3 q2 = in.point(s);
        if (k % 5 == 0)
            q2 = p2 + (q1 - p1) * 0.7f; // parallel
        // This comes after the parallel case and overrides it when both apply, as for k = 0 and k
        // = 35.
        if (k % 7 == 0)
            q2 = p2; // a point
        ClosestPoints r = closest_points_segment_segment(p1, q1, p2, q2, eps);
        const int n = 4000;
        float sampled = std::numeric_limits<float>::max();
        // Only the first segment is sampled; the distance to the second comes from the point query
        // tested above, so the error is bounded by the first segment's spacing alone.
        for (int i = 0; i <= n; ++i)
            sampled = std::min(sampled, closest_points_point_segment(on_segment(p1, q1, i, n), p2, q2, eps).distance);
        expect_agrees(r, sampled, glm::distance(p1, q1) / n, s, "segment-segment", k);
    }
}

TEST(ClosestPointProperties, PointTriangle)
{
    Inputs in(13);
    for (int k = 0; k < cases; ++k) {
        const float s = in.next_scale();
        const glm::vec3 p = in.point(s), a = in.point(s), b = in.point(s);
        const glm::vec3 c = k % 5 == 0 ? (a + b) * 0.5f : in.point(s); // every fifth is flat
        const int n = 150;
        ClosestPoints r = closest_points_point_triangle(p, a, b, c);
        const float sampled = sampled_triangle(a, b, c, n, [&](const glm::vec3& q) { return glm::distance(p, q); });
        // The grid cells are copies of the triangle scaled by 1 / n, so no point of the triangle
        // is farther from a sample than the longest edge / n.
        const float step = std::max({glm::distance(a, b), glm::distance(b, c), glm::distance(c, a)}) / n;
        expect_agrees(r, sampled, step, s, "point-triangle", k);
        // The query that returns only the distance has to agree with the one that also returns the
        // points.
        EXPECT_NEAR(distance_point_triangle(p, a, b, c), r.distance, 1e-5f * s) << k;
    }
}

TEST(ClosestPointProperties, SegmentTriangle)
{
    Inputs in(14);
    for (int k = 0; k < cases; ++k) {
        const float s = in.next_scale();
        const glm::vec3 a = in.point(s), b = in.point(s), c = in.point(s);
        glm::vec3 p = in.point(s), q = in.point(s);
        if (k % 4 == 0) { // through the triangle
            // The weights 1/4, 1/2 and 1/4 are positive and add up to 1, so this point is in the
            // interior of the triangle.
            const glm::vec3 inside = (a + b * 2.0f + c) / 4.0f;
            p = inside + (p - inside) * 0.5f;
            // Uses the p just updated, so both ends are equally far from the inner point and the
            // segment crosses the triangle at its middle.
            q = inside - (p - inside);
        }
        ClosestPoints r = closest_points_segment_triangle(p, q, a, b, c, eps);
        const int n = 4000;
        float sampled = std::numeric_limits<float>::max();
        for (int i = 0; i <= n; ++i)
            sampled = std::min(sampled, closest_points_point_triangle(on_segment(p, q, i, n), a, b, c).distance);
        expect_agrees(r, sampled, glm::distance(p, q) / n, s, "segment-triangle", k);
        if (k % 4 == 0) {
            // An intersection must be reported as exactly 0, not as a small rounded distance.
            EXPECT_EQ(r.distance, 0.0f) << k;
        }
    }
}

TEST(ClosestPointProperties, TriangleTriangle)
{
    Inputs in(15);
    for (int k = 0; k < cases; ++k) {
        const float s = in.next_scale();
        const glm::vec3 a0 = in.point(s), a1 = in.point(s), a2 = in.point(s);
        const glm::vec3 b0 = in.point(s), b1 = in.point(s), b2 = in.point(s);
        ClosestPoints r = closest_points_triangle_triangle(a0, a1, a2, b0, b1, b2, eps);
        const int n = 100;
        // With n = 100 this measures 5151 points of the first triangle against the whole second
        // one.
        const float sampled = sampled_triangle(a0, a1, a2, n, [&](const glm::vec3& point) {
            return closest_points_point_triangle(point, b0, b1, b2).distance;
        });
        const float step = std::max({glm::distance(a0, a1), glm::distance(a1, a2), glm::distance(a2, a0)}) / n;
        expect_agrees(r, sampled, step, s, "triangle-triangle", k);
    }
}

TEST(ClosestPointProperties, PolygonPolygon)
{
    Inputs in(16);
    for (int k = 0; k < cases / 3; ++k) {
        const float s = in.next_scale();
        // Convex planar quads: squares placed by random frames.
        auto quad = [&](const glm::vec3& centre) {
            const glm::vec3 u = glm::normalize(in.random()) * s * 0.5f;
            // The cross product makes v perpendicular to u. Both have length s / 2, so the corners
            // centre ± u ± v form a flat square of side s, listed in order around its edge.
            const glm::vec3 v = glm::normalize(glm::cross(u, in.random())) * s * 0.5f;
            return std::vector<glm::vec3>{centre - u - v, centre + u - v, centre + u + v, centre - u + v};
        };
        const std::vector<glm::vec3> a = quad(in.point(s)), b = quad(in.point(s));
        ClosestPoints r = closest_points_polygon_polygon(a, b, eps);
        const int n = 60;
        float sampled = std::numeric_limits<float>::max();
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                // Corners 1 and 3 are the neighbours of corner 0, so the two edges from there span
                // the square. Samples are s / n apart along each, and no point is more than about
                // 0.71 * s / n from one.
                const glm::vec3 point = a[0] + (a[1] - a[0]) * (float(i) / n) + (a[3] - a[0]) * (float(j) / n);
                sampled = std::min(sampled, closest_points_point_polygon(point, b).distance);
            }
        expect_agrees(r, sampled, s / n, s, "polygon-polygon", k);
    }
}

TEST(ClosestPointProperties, BarycentricRebuildsThePoint)
{
    RandomPoints random(17);
    for (int k = 0; k < cases; ++k) {
        const glm::vec3 a = random(), b = random(), c = random();
        // The weights may be negative or add up to more than 1, so p can fall outside the
        // triangle, but it stays in its plane, as it must to be rebuilt from weights that sum to
        // 1.
        const glm::vec3 w = glm::vec3(random.scalar(), random.scalar(), 0.0f);
        const glm::vec3 p = a * (1.0f - w.x - w.y) + b * w.x + c * w.y;
        const glm::vec3 u = barycentric(a, b, c, p);
        // The rebuilt point is compared, not the weights, which react strongly to rounding when
        // the triangle is nearly flat.
        EXPECT_TRUE(geometry_test::near(a * u.x + b * u.y + c * u.z, p, 1e-3f)) << k;
    }
}

} // namespace
