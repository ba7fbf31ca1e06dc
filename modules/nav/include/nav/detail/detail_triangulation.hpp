#pragma once

#include <cfloat>
#include <cmath>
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
// Height distance to one triangle, or the largest float when p is not over it; the terms of the
// triangle are worked out once, so that many points can be measured against it.
struct TriangleHeightMeasure {
    TriangleHeightMeasure(const float* a_, const float* b, const float* c)
        : a(a_), v0{c[0] - a_[0], c[1] - a_[1], c[2] - a_[2]}, v1{b[0] - a_[0], b[1] - a_[1], b[2] - a_[2]} {
        dot00 = v0[0] * v0[0] + v0[2] * v0[2];
        dot01 = v0[0] * v1[0] + v0[2] * v1[2];
        dot11 = v1[0] * v1[0] + v1[2] * v1[2];
        inv = 1.0f / (dot00 * dot11 - dot01 * dot01);
    }
    float operator()(const float* p) const {
        const float v2[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
        const float dot02 = v0[0] * v2[0] + v0[2] * v2[2];
        const float dot12 = v1[0] * v2[0] + v1[2] * v2[2];
        const float u = (dot11 * dot02 - dot01 * dot12) * inv;
        const float v = (dot00 * dot12 - dot01 * dot02) * inv;
        constexpr float eps = 1e-4f;
        if (u >= -eps && v >= -eps && (u + v) <= 1 + eps) {
            const float y = a[1] + v0[1] * u + v1[1] * v;
            return std::fabs(y - p[1]);
        }
        return FLT_MAX;
    }

    const float* a;
    float v0[3], v1[3];
    float dot00, dot01, dot11, inv;
};
inline float point_triangle_height_distance(const float* p, const float* a, const float* b, const float* c) {
    return TriangleHeightMeasure(a, b, c)(p);
}
// Signed squared x/z distance to the outline of n points; negative inside.
float distance_to_polygon(std::int32_t n, const float* points, const float* p);
// Smallest width of the polygon of n points.
float polygon_min_extent(const float* points, std::int32_t n);

float point_segment_distance_sq(const float* p, const float* a, const float* b);
float point_segment_distance_sq_2d(const float* p, const float* a, const float* b);

// Circle through a, b, c in x/z; false (centre a, radius 0) for nearly collinear points.
inline bool circumcircle(const float* a, const float* b, const float* c, float* centre, float& radius) {
    constexpr float eps = 1e-6f;
    const float v1[3] = {0, 0, 0};  // a, relative to itself
    const float v2[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float v3[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float k = (v2[0] - v1[0]) * (v3[2] - v1[2]) - (v2[2] - v1[2]) * (v3[0] - v1[0]);
    if (std::fabs(k) > eps) {
        const float v2sq = v2[0] * v2[0] + v2[2] * v2[2];
        const float v3sq = v3[0] * v3[0] + v3[2] * v3[2];
        centre[0] = (v2sq * v3[2] - v3sq * v2[2]) / (2 * k);
        centre[1] = 0;
        centre[2] = (v3sq * v2[0] - v2sq * v3[0]) / (2 * k);
        radius = std::sqrt((v1[0] - centre[0]) * (v1[0] - centre[0]) + (v1[2] - centre[2]) * (v1[2] - centre[2]));
        centre[0] += a[0];
        centre[1] += a[1];
        centre[2] += a[2];
        return true;
    }
    centre[0] = a[0];
    centre[1] = a[1];
    centre[2] = a[2];
    radius = 0;
    return false;
}

bool overlap_segments_2d(const float* a, const float* b, const float* c, const float* d);

} // namespace nav
