#pragma once
// Closest points, crossings and point-in-triangle weights between points, segments, triangles
// and convex polygons, and the convex-hull test. Pure functions over world-space points.
//
// Every answer is finite for finite input: zero-length segments act as points, zero-area
// triangles as their edges, and parallel cases pick one of the closest pairs. The tolerance
// `eps` is relative to the sizes in the query, so the answers keep their precision at any scale.
// A polygon is a convex planar loop handled as the fan (P0, Pi, Pi+1); fewer than 3 corners
// give no triangle.

#include <array>
#include <compare>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <glm/glm.hpp>

namespace geometry {

/// Corner indices of one triangle.
using IndexTriple = std::array<std::size_t, 3>;

/// Result of a closest-point query: distance and the two closest points, first on the first
/// argument. The default record stands for "nothing measured".
struct ClosestPoints {
    float distance = std::numeric_limits<float>::max();
    glm::vec3 first{0.0f};
    glm::vec3 second{0.0f};

    /// Ordered by distance alone; unordered when either distance is NaN.
    std::partial_ordering operator<=>(const ClosestPoints& other) const { return distance <=> other.distance; }

    /// The same record with its two points exchanged.
    ClosestPoints swapped() const { return ClosestPoints{distance, second, first}; }
};

ClosestPoints closest_points_point_segment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, float eps);
ClosestPoints closest_points_point_triangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b,
                                            const glm::vec3& c);
ClosestPoints closest_points_point_polygon(const glm::vec3& p, std::span<const glm::vec3> polygon);
ClosestPoints closest_points_segment_segment(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2,
                                             const glm::vec3& q2, float eps);

/// The point where segment pq crosses triangle abc (edges and corners included). A segment
/// lying in the triangle's plane, within the relative tolerance eps, never crosses it.
std::optional<glm::vec3> intersect_segment_triangle(const glm::vec3& p, const glm::vec3& q, const glm::vec3& a,
                                                    const glm::vec3& b, const glm::vec3& c, float eps);

ClosestPoints closest_points_segment_triangle(const glm::vec3& p, const glm::vec3& q, const glm::vec3& a,
                                              const glm::vec3& b, const glm::vec3& c, float eps);
ClosestPoints closest_points_segment_polygon(const glm::vec3& p, const glm::vec3& q, std::span<const glm::vec3> polygon,
                                             float eps);
/// Crossing triangles are 0 apart, with both points on the crossing.
ClosestPoints closest_points_triangle_triangle(const glm::vec3& a0, const glm::vec3& a1, const glm::vec3& a2,
                                               const glm::vec3& b0, const glm::vec3& b1, const glm::vec3& b2,
                                               float eps);
ClosestPoints closest_points_polygon_polygon(std::span<const glm::vec3> a, std::span<const glm::vec3> b, float eps);

/// Weights (u, v, w) with p = u a + v b + w c for p in the triangle's plane, computed in the
/// coordinate plane where the triangle is largest. A zero-area triangle weighs the two ends of its
/// longest side by p's place along that side's line (the third corner weighs 0); three equal
/// corners give (1, 0, 0).
glm::vec3 barycentric(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& p);

/// Twice the signed area of the 2D triangle (p, q, r).
inline float triangle_area_2d(float p1, float p2, float q1, float q2, float r1, float r2)
{
    return (p1 - q1) * (q2 - r2) - (q1 - r1) * (p2 - q2);
}

float distance_point_triangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);
float distance_point_polygon(const glm::vec3& p, std::span<const glm::vec3> polygon);

/// True when every triple is wound counter-clockwise seen from outside and no point lies more
/// than 1e-5 in front of any face plane. A triple naming a missing point makes it false.
bool is_valid_convex_hull(std::span<const glm::vec3> points, std::span<const IndexTriple> faces);

/// normalise(cross(b - a, c - a)); the zero vector for a zero-area triangle.
glm::vec3 triangle_normal(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);

namespace detail {

/// Parameter in [0, 1] along pq of its crossing with triangle abc (see intersect_segment_triangle).
std::optional<float> segment_triangle_parameter(const glm::vec3& p, const glm::vec3& q, const glm::vec3& a,
                                                const glm::vec3& b, const glm::vec3& c, float eps);

} // namespace detail

} // namespace geometry
