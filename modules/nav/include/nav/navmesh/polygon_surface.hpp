#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>

#include <glm/vec3.hpp>

#include "nav/navmesh/navmesh_data.hpp"

namespace nav {

// The walkable surface of a navmesh polygon: its detail triangles, or a fan over its corners when
// it has no detail sub-mesh (hand-made data). Coordinates in navigation space.

// Twice the signed area of the triangle's shadow on the x-z plane.
inline float planar_area(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

// Height of the triangle's plane under or over p when p lies over the triangle in the x-z plane
// (edges included); nothing beside it, or for a triangle too thin to weigh its corners. Inline:
// every height lookup of a query runs it over a polygon's detail triangles.
inline std::optional<float> height_over_triangle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                                                 const glm::vec3& p)
{
    // The planar areas of p with each edge weigh the opposite corners; all of one sign means
    // p is over the triangle. Most triangles of a sub-mesh fail on the first two.
    const float e0 = planar_area(a, b, p);
    const float e1 = planar_area(b, c, p);
    if ((e0 > 0 && e1 < 0) || (e0 < 0 && e1 > 0))
        return std::nullopt;
    const float e2 = planar_area(c, a, p);
    const bool over = (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
    if (!over)
        return std::nullopt;
    const float w = e0 + e1 + e2;
    if (std::fabs(w) < 0.000001f)
        return std::nullopt;
    return a.y * (e1 / w) + b.y * (e2 / w) + c.y * (e0 / w);
}

// Height of the polygon's detail surface under or over p: the first of its detail triangles, in
// order, that p lies over; nothing when there is none or the polygon has no detail sub-mesh.
std::optional<float> detail_height(const NavmeshData& data, std::size_t polygon, const glm::vec3& p);

// Point of the triangle (a, b, c) nearest to p; a degenerate triangle is treated as its edges.
glm::vec3 closest_point_on_triangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);

// Box around the polygon's corners and every vertex of its detail sub-mesh.
void polygon_surface_bounds(const NavmeshData& data, std::size_t polygon, glm::vec3& min, glm::vec3& max);

// Point of the polygon's surface nearest to p as a walker stands: straight below or above p
// when p lies over the polygon, otherwise the nearest point of the surface's rim (its outline
// edges); with its squared distance, infinite for a polygon without surface.
struct SurfacePoint {
    glm::vec3 point{0.0f};
    float distance_squared = 0.0f;
};
SurfacePoint closest_point_on_polygon(const NavmeshData& data, std::size_t polygon, const glm::vec3& p);

// Writes the polygon's vertex_count outline edges in the x-z plane to edges.
void polygon_outline(const NavmeshData& data, std::size_t polygon, NavmeshData::OutlineEdge* edges);

// The steps of closest_point_on_polygon, for searches over many polygons.
// Squared horizontal distance from p to the polygon's outline, or a lower bound of it (from the
// edge lines); 0 when p lies over the outline (edges included).
float outline_gap_squared(const NavmeshData& data, std::size_t polygon, const glm::vec3& p);
// The surface point straight below or above p; nothing when no surface triangle lies under p.
std::optional<SurfacePoint> point_over_polygon(const NavmeshData& data, std::size_t polygon, const glm::vec3& p);
// The nearest point of the surface's rim; infinite distance for a polygon without surface.
// Whether some triangle of the polygon's surface (detail triangles, or its corner fan) meets the
// box lo..hi; touching counts.
bool surface_meets_box(const NavmeshData& data, std::size_t polygon, const glm::vec3& lo, const glm::vec3& hi);
SurfacePoint point_on_rim(const NavmeshData& data, std::size_t polygon, const glm::vec3& p);

} // namespace nav
