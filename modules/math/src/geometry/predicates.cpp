/*
 * Computes segment hits, barycentric weights, distances and normals for triangles. The segment
 * test yields the parameter along the segment, and its wrapper turns this into a point. Flat
 * triangles take a path of their own: the hit test rejects them, the weights fall back to the
 * longest side, the distance to the nearest edge, and the normal to zero.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/closest_pairs.hpp"
#include "math/geometry/queries.hpp"

namespace geometry {

namespace detail {

// Moeller-Trumbore with the segment parameter limited to [0, 1]. The determinant is the triple
// product of the segment and the triangle's sides; the segment counts as lying in the plane when
// the cosine between it and the plane's normal is below eps.
std::optional<float> segment_triangle_parameter(const glm::vec3& p, const glm::vec3& q, const glm::vec3& a,
                                                const glm::vec3& b, const glm::vec3& c, float eps)
{
    const glm::vec3 edge1 = b - a;
    const glm::vec3 edge2 = c - a;
    const glm::vec3 direction = q - p;
    const glm::vec3 h = glm::cross(direction, edge2);
    const float det = glm::dot(edge1, h);
    const glm::vec3 n = glm::cross(edge1, edge2);
    // The negated comparison rejects NaN as well. A triangle without area or a segment without
    // length also fails here, which keeps zero out of the division below. The sign of det is not
    // tested, so hits count from either side.
    if (!(det * det > eps * eps * glm::dot(direction, direction) * glm::dot(n, n)))
        return std::nullopt;
    const float f = 1.0f / det;
    const glm::vec3 s = p - a;
    // u is the weight of b and v that of c. For a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) and a
    // segment from (0.25, 0.25, 1) to (0.25, 0.25, -1), det is 2, u and v are 0.25 and t is 0.5.
    const float u = f * glm::dot(s, h);
    if (u < 0.0f || u > 1.0f)
        return std::nullopt;
    const glm::vec3 qv = glm::cross(s, edge1);
    const float v = f * glm::dot(direction, qv);
    if (v < 0.0f || u + v > 1.0f)
        return std::nullopt;
    const float t = f * glm::dot(edge2, qv);
    if (t < 0.0f || t > 1.0f)
        return std::nullopt;
    return t;
}

} // namespace detail

std::optional<glm::vec3> intersect_segment_triangle(const glm::vec3& p, const glm::vec3& q, const glm::vec3& a,
                                                    const glm::vec3& b, const glm::vec3& c, float eps)
{
    if (std::optional<float> t = detail::segment_triangle_parameter(p, q, a, b, c, eps))
        return p + (q - p) * *t;
    return std::nullopt;
}

namespace {

// Weights of p projected on the line of the longest side of a flat triangle.
glm::vec3 barycentric_on_longest_side(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& p)
{
    const glm::vec3 corners[3] = {a, b, c};
    int longest = 0;
    float longest_squared = -1.0f;
    for (int i = 0; i < 3; ++i) {
        const glm::vec3 side = corners[(i + 1) % 3] - corners[i];
        const float squared = glm::dot(side, side);
        if (squared > longest_squared) {
            longest = i;
            longest_squared = squared;
        }
    }
    glm::vec3 weights(0.0f);
    if (!(longest_squared > 0.0f)) {
        weights[0] = 1.0f;
        return weights;
    }
    const glm::vec3& from = corners[longest];
    // t is not clamped, so a point beyond the side gets a negative weight. Corners at x = 0, 1 and
    // 4 with p at x = 1 pick the side from c to a: t is 0.75 and the weights are (0.75, 0, 0.25).
    const float t = glm::dot(p - from, corners[(longest + 1) % 3] - from) / longest_squared;
    weights[longest] = 1.0f - t;
    weights[(longest + 1) % 3] = t;
    return weights;
}

} // namespace

glm::vec3 barycentric(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& p)
{
    const glm::vec3 m = glm::cross(b - a, c - a);
    const float x = std::abs(m.x);
    const float y = std::abs(m.y);
    const float z = std::abs(m.z);
    const float longest_squared = std::max({glm::dot(b - a, b - a), glm::dot(c - b, c - b), glm::dot(a - c, a - c)});
    // The cross product grows with squared length, so comparing it with the longest squared side
    // makes the flatness test independent of scale.
    if (!(std::max({x, y, z}) > std::numeric_limits<float>::epsilon() * longest_squared))
        return barycentric_on_longest_side(a, b, c, p);

    // Coordinates (i, j) of the projection plane and the reciprocal of the projected area.
    int i = 0;
    int j = 1;
    float k = 0.0f;
    // Dropping the axis where the normal is largest keeps the projected area, and so the divisor,
    // as large as possible.
    if (x >= y && x >= z) {
        i = 1, j = 2, k = 1.0f / m.x;
    } else if (y >= x && y >= z) {
        // The y component of a cross product has the opposite sign to the area in the (x, z)
        // plane, hence the minus.
        i = 0, j = 2, k = -1.0f / m.y;
    } else {
        i = 0, j = 1, k = 1.0f / m.z;
    }
    const float u = triangle_area_2d(p[i], p[j], b[i], b[j], c[i], c[j]) * k;
    const float v = triangle_area_2d(p[i], p[j], c[i], c[j], a[i], a[j]) * k;
    return glm::vec3(u, v, 1.0f - u - v);
}

namespace {

float sign(float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); }

float squared_distance_to_side(const glm::vec3& side, const glm::vec3& to_point)
{
    const glm::vec3 d = side * detail::clamped_ratio(glm::dot(side, to_point), glm::dot(side, side)) - to_point;
    return glm::dot(d, d);
}

} // namespace

// Beside an edge the nearest edge point decides; over the triangle the distance to its plane.
float distance_point_triangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    const glm::vec3 ab = b - a;
    const glm::vec3 pa = p - a;
    const glm::vec3 bc = c - b;
    const glm::vec3 pb = p - b;
    const glm::vec3 ca = a - c;
    const glm::vec3 pc = p - c;
    const glm::vec3 n = glm::cross(ab, ca);
    // n points against the winding a, b, c, so a term is +1 on the inner side of its edge. The
    // interior sums to 3 and a point over an edge to 2; beyond one edge, 1 + 1 - 1 = 1 leads to
    // the edge distances.
    const float inside = sign(glm::dot(glm::cross(ab, n), pa)) + sign(glm::dot(glm::cross(bc, n), pb)) +
        sign(glm::dot(glm::cross(ca, n), pc));
    const float nn = glm::dot(n, n);
    float squared = 0.0f;
    if (inside < 2.0f || !(nn > 0.0f)) {
        squared = std::min(std::min(squared_distance_to_side(ab, pa), squared_distance_to_side(bc, pb)),
                           squared_distance_to_side(ca, pc));
    } else {
        const float h = glm::dot(n, pa);
        squared = h * h / nn;
    }
    return std::sqrt(squared);
}

// The fan from the first point covers a convex polygon; fewer than three points leave the largest
// float as the result.
float distance_point_polygon(const glm::vec3& p, std::span<const glm::vec3> polygon)
{
    float best = std::numeric_limits<float>::max();
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
        best = std::min(best, distance_point_triangle(p, polygon[0], polygon[i], polygon[i + 1]));
    return best;
}

glm::vec3 triangle_normal(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    const glm::vec3 n = glm::cross(b - a, c - a);
    const float length = glm::length(n);
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3(0.0f);
    return n / length;
}

} // namespace geometry
