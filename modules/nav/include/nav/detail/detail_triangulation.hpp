#pragma once

#include <cstdint>
#include <vector>

namespace nav {

// Triangulation and measures on the points of one polygon (x, y, z floats per point; the x/z
// plane is triangulated). Triangles are 4 ints: three point indices and the edge flags.

// Appends the triangles of the hull (point indices in outline order); the first n_polygon points
// are the polygon's own vertices and are preferred as the start ear.
void triangulate_hull(const float* points, const std::vector<std::int32_t>& hull, std::int32_t n_polygon,
                      std::vector<std::int32_t>& triangles);

// Replaces triangles by the Delaunay triangulation of the point_count points inside the hull.
// edges is working storage. Throws std::runtime_error("NavMesh: dmd too many edges").
void delaunay_hull(std::int32_t point_count, const float* points, const std::vector<std::int32_t>& hull,
                   std::vector<std::int32_t>& triangles, std::vector<std::int32_t>& edges);

// Flags, per triangle, the edges that join consecutive hull points (1, 4, 16 for ab, bc, ca).
void set_triangle_flags(std::vector<std::int32_t>& triangles, const std::vector<std::int32_t>& hull);

// Height distance from p to the triangle under it, -1 when no triangle covers p.
float distance_to_triangle_mesh(const float* p, const float* points, const std::vector<std::int32_t>& triangles);
// Height distance to one triangle, or the largest float when p is not over it.
float point_triangle_height_distance(const float* p, const float* a, const float* b, const float* c);
// Signed squared x/z distance to the outline of n points; negative inside.
float distance_to_polygon(std::int32_t n, const float* points, const float* p);
// Smallest width of the polygon of n points.
float polygon_min_extent(const float* points, std::int32_t n);

float point_segment_distance_sq(const float* p, const float* a, const float* b);
float point_segment_distance_sq_2d(const float* p, const float* a, const float* b);

// Circle through a, b, c in x/z; false (centre a, radius 0) for nearly collinear points.
bool circumcircle(const float* a, const float* b, const float* c, float* centre, float& radius);
bool overlap_segments_2d(const float* a, const float* b, const float* c, const float* d);

} // namespace nav
