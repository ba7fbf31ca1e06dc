/*
 * Finds the closest pair of points between points, segments, triangles and polygons. The detail
 * kernels work on squared distances and build on each other: triangle pairs use the segment and
 * point kernels, and polygons are split into triangle fans whose best pair is kept. The public
 * functions pass the winning pair to to_record, which takes the single square root. The first
 * point of a pair lies on the first argument throughout, so every kernel call has to keep that
 * order.
 */
#include <cmath>
#include <limits>

#include "geometry/closest_pairs.hpp"
#include "math/geometry/queries.hpp"

namespace geometry {

namespace detail {

namespace {

// Below this squared sine of the corner angle at a a triangle is flat to float precision.
constexpr float flat_squared_sine = std::numeric_limits<float>::epsilon() * std::numeric_limits<float>::epsilon();

// Measures p against the three edges and keeps the nearest point. It needs no normal and no
// division by an area, so it also works for triangles collapsed to a line or a point.
glm::vec3 point_on_edges(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    ClosestPair best = make_pair(p, point_on_segment(p, a, b));
    keep_closer(best, make_pair(p, point_on_segment(p, b, c)));
    keep_closer(best, make_pair(p, point_on_segment(p, c, a)));
    return best.second;
}

// All corners of `other` strictly on one side of the plane of `plane`: the triangles cannot cross.
bool strictly_one_side(const glm::vec3 (&plane)[3], const glm::vec3 (&other)[3])
{
    // The normal is left unnormalised because only the signs matter. A corner exactly on the plane
    // gives 0 and fails both strict tests, as does a flat triangle with a zero normal, so the
    // caller goes on to the crossing tests.
    const glm::vec3 n = glm::cross(plane[1] - plane[0], plane[2] - plane[0]);
    const float s0 = glm::dot(n, other[0] - plane[0]);
    const float s1 = glm::dot(n, other[1] - plane[0]);
    const float s2 = glm::dot(n, other[2] - plane[0]);
    return (s0 > 0.0f && s1 > 0.0f && s2 > 0.0f) || (s0 < 0.0f && s1 < 0.0f && s2 < 0.0f);
}

} // namespace

// Voronoi regions of the corners, then of the edges, then the face (Ericson, Real-Time Collision
// Detection, 5.1.5). A flat triangle has no face region: its nearest edge point answers.
glm::vec3 point_on_triangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    const glm::vec3 ab = b - a;
    const glm::vec3 ac = c - a;
    const glm::vec3 n = glm::cross(ab, ac);
    // The squared length of n equals |ab|^2 * |ac|^2 * sin^2 of the angle at a, so this compares
    // the squared sine whatever the triangle's size. The negated form also sends NaN to the edge
    // search.
    if (!(glm::dot(n, n) > flat_squared_sine * glm::dot(ab, ab) * glm::dot(ac, ac)))
        return point_on_edges(p, a, b, c);

    const glm::vec3 ap = p - a;
    const float d1 = glm::dot(ab, ap);
    const float d2 = glm::dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f)
        return a;

    const glm::vec3 bp = p - b;
    const float d3 = glm::dot(ab, bp);
    const float d4 = glm::dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3)
        return b;

    // vc, vb and va are the unnormalised weights of c, b and a. A weight of zero or less puts p on
    // or beyond the opposite edge, and the two sign tests beside it check that p projects between
    // that edge's ends.
    const float vc = d1 * d4 - d3 * d2;
    // d1 - d3 equals the squared length of ab, so the ratio is the position along the edge. With a
    // = (0,0,0), b = (2,0,0), c = (0,2,0) and p = (1,-1,0), d1 = 2, d3 = -2 and vc = -8, which
    // gives 2 / 4 and the point (1,0,0).
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
        return a + ab * clamped_ratio(d1, d1 - d3);

    const glm::vec3 cp = p - c;
    const float d5 = glm::dot(ab, cp);
    const float d6 = glm::dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6)
        return c;

    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
        return a + ac * clamped_ratio(d2, d2 - d6);

    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
        return b + (c - b) * clamped_ratio(d4 - d3, (d4 - d3) + (d5 - d6));

    // With the same triangle and p = (0.5,0.5,3), va = 8, vb = 4 and vc = 4, so the sum is 16 and
    // a + 0.25 ab + 0.25 ac gives (0.5,0.5,0). Rounding can leave a sum that is not positive; the
    // edge search then avoids the division.
    const float sum = va + vb + vc;
    if (!(sum > 0.0f))
        return point_on_edges(p, a, b, c);
    return a + ab * (vb / sum) + ac * (vc / sum);
}

// Ericson's clamped closest points of two segments (5.1.9). The numerator and the denominator of
// the first parameter are taken from cross products, which keeps them exact for nearly parallel
// segments; below a squared sine of eps * eps the segments count as parallel and any closest
// pair will do, so the first parameter starts at 0.
ClosestPair segment_segment(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2, const glm::vec3& q2,
                            float eps)
{
    const glm::vec3 d1 = q1 - p1;
    const glm::vec3 d2 = q2 - p2;
    const glm::vec3 r = p1 - p2;
    const float a = glm::dot(d1, d1);
    const float e = glm::dot(d2, d2);
    // Zero-length segments are handled first because the code below divides by e and needs a
    // usable direction from both. The negated tests treat a NaN length as a point too.
    const bool first_is_point = !(a > 0.0f);
    const bool second_is_point = !(e > 0.0f);
    if (first_is_point && second_is_point)
        return make_pair(p1, p2);
    if (first_is_point)
        return make_pair(p1, point_on_segment(p1, p2, q2));
    if (second_is_point)
        return make_pair(point_on_segment(p2, p1, q1), p2);

    const float b = glm::dot(d1, d2);
    const float c = glm::dot(d1, r);
    const float f = glm::dot(d2, r);
    const glm::vec3 n = glm::cross(d1, d2);
    const float denominator = glm::dot(n, n);
    float s = 0.0f;
    // By the cross product identity this numerator equals b * f - c * e, the usual solution for
    // the closest point on the first line.
    if (denominator > eps * eps * a * e)
        s = glm::clamp(glm::dot(n, glm::cross(d2, r)) / denominator, 0.0f, 1.0f);
    // This is the point of the second line nearest to the first segment's point at s. If it falls
    // outside [0, 1], t is clamped to an end and s has to be solved again for that end, or the
    // pair would not be the closest.
    float t = (b * s + f) / e;
    if (t < 0.0f) {
        t = 0.0f;
        s = clamped_ratio(-c, a);
    } else if (t > 1.0f) {
        t = 1.0f;
        s = clamped_ratio(b - c, a);
    }
    return make_pair(p1 + d1 * s, p2 + d2 * t);
}

ClosestPair segment_triangle(const glm::vec3& p, const glm::vec3& q, const glm::vec3& a, const glm::vec3& b,
                             const glm::vec3& c, float eps)
{
    // A crossing has distance 0, but none of the edge and endpoint candidates below would show it
    // when the segment passes through the interior, so it is tested first.
    if (std::optional<float> t = segment_triangle_parameter(p, q, a, b, c, eps)) {
        const glm::vec3 x = p + (q - p) * *t;
        return ClosestPair{0.0f, x, x};
    }
    ClosestPair best = segment_segment(p, q, a, b, eps);
    keep_closer(best, segment_segment(p, q, b, c, eps));
    keep_closer(best, segment_segment(p, q, c, a, eps));
    keep_closer(best, make_pair(p, point_on_triangle(p, a, b, c)));
    keep_closer(best, make_pair(q, point_on_triangle(q, a, b, c)));
    return best;
}

// Apart triangles are closest between two edges or between a corner and the other triangle;
// crossing triangles have an edge of one through the other.
ClosestPair triangle_triangle(const glm::vec3& a0, const glm::vec3& a1, const glm::vec3& a2, const glm::vec3& b0,
                              const glm::vec3& b1, const glm::vec3& b2, float eps)
{
    const glm::vec3 a[3] = {a0, a1, a2};
    const glm::vec3 b[3] = {b0, b1, b2};
    // Starting at infinity lets the first finite candidate win, while a NaN distance never
    // replaces the best.
    ClosestPair best{std::numeric_limits<float>::infinity(), glm::vec3(0.0f), glm::vec3(0.0f)};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            keep_closer(best, segment_segment(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3], eps));
    for (int i = 0; i < 3; ++i)
        keep_closer(best, make_pair(a[i], point_on_triangle(a[i], b0, b1, b2)));
    // The corner of b goes second here, so that the first point still lies on triangle a.
    for (int i = 0; i < 3; ++i)
        keep_closer(best, make_pair(point_on_triangle(b[i], a0, a1, a2), b[i]));
    // A touching pair is already final, and a separating plane rules out a crossing, so the six
    // edge-through-triangle tests are skipped.
    if (best.squared == 0.0f || strictly_one_side(a, b) || strictly_one_side(b, a))
        return best;
    for (int i = 0; i < 3; ++i) {
        const glm::vec3& p = a[i];
        const glm::vec3& q = a[(i + 1) % 3];
        if (std::optional<float> t = segment_triangle_parameter(p, q, b0, b1, b2, eps)) {
            const glm::vec3 x = p + (q - p) * *t;
            return ClosestPair{0.0f, x, x};
        }
    }
    for (int i = 0; i < 3; ++i) {
        const glm::vec3& p = b[i];
        const glm::vec3& q = b[(i + 1) % 3];
        if (std::optional<float> t = segment_triangle_parameter(p, q, a0, a1, a2, eps)) {
            const glm::vec3 x = p + (q - p) * *t;
            return ClosestPair{0.0f, x, x};
        }
    }
    return best;
}

} // namespace detail

namespace {

using detail::ClosestPair;

// Turns an infinite or NaN squared distance into a default record, which is how a query that
// measured nothing is reported.
ClosestPoints to_record(const ClosestPair& pair)
{
    if (!(pair.squared < std::numeric_limits<float>::infinity()))
        return ClosestPoints{};
    return ClosestPoints{std::sqrt(pair.squared), pair.first, pair.second};
}

constexpr ClosestPair nothing_measured{std::numeric_limits<float>::infinity(), glm::vec3(0.0f), glm::vec3(0.0f)};

} // namespace

ClosestPoints closest_points_point_segment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b,
                                           [[maybe_unused]] float eps)
{
    return to_record(detail::make_pair(p, detail::point_on_segment(p, a, b)));
}

ClosestPoints closest_points_point_triangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b,
                                            const glm::vec3& c)
{
    return to_record(detail::make_pair(p, detail::point_on_triangle(p, a, b, c)));
}

ClosestPoints closest_points_point_polygon(const glm::vec3& p, std::span<const glm::vec3> polygon)
{
    ClosestPair best = nothing_measured;
    // The fan (0,1,2), (0,2,3) and so on covers a convex polygon. Writing i + 1 < size() avoids
    // unsigned wrap-around on an empty span; with fewer than three corners the loop does not run
    // and the default record comes back.
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
        detail::keep_closer(best,
                            detail::make_pair(p, detail::point_on_triangle(p, polygon[0], polygon[i], polygon[i + 1])));
    return to_record(best);
}

ClosestPoints closest_points_segment_segment(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2,
                                             const glm::vec3& q2, float eps)
{
    return to_record(detail::segment_segment(p1, q1, p2, q2, eps));
}

ClosestPoints closest_points_segment_triangle(const glm::vec3& p, const glm::vec3& q, const glm::vec3& a,
                                              const glm::vec3& b, const glm::vec3& c, float eps)
{
    return to_record(detail::segment_triangle(p, q, a, b, c, eps));
}

ClosestPoints closest_points_segment_polygon(const glm::vec3& p, const glm::vec3& q, std::span<const glm::vec3> polygon,
                                             float eps)
{
    ClosestPair best = nothing_measured;
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
        detail::keep_closer(best, detail::segment_triangle(p, q, polygon[0], polygon[i], polygon[i + 1], eps));
    return to_record(best);
}

ClosestPoints closest_points_triangle_triangle(const glm::vec3& a0, const glm::vec3& a1, const glm::vec3& a2,
                                               const glm::vec3& b0, const glm::vec3& b1, const glm::vec3& b2, float eps)
{
    return to_record(detail::triangle_triangle(a0, a1, a2, b0, b1, b2, eps));
}

ClosestPoints closest_points_polygon_polygon(std::span<const glm::vec3> a, std::span<const glm::vec3> b, float eps)
{
    // A quad against a pentagon makes 2 x 3 = 6 triangle pairs, so the cost grows with the product
    // of the corner counts.
    ClosestPair best = nothing_measured;
    for (std::size_t i = 1; i + 1 < a.size(); ++i)
        for (std::size_t j = 1; j + 1 < b.size(); ++j)
            detail::keep_closer(best, detail::triangle_triangle(a[0], a[i], a[i + 1], b[0], b[j], b[j + 1], eps));
    return to_record(best);
}

} // namespace geometry
