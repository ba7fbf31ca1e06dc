#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

namespace nav {

// Triangulation and measures on the points of one polygon: the x/z plane is triangulated, y only
// enters the height measures. Points are addressed by their index in the polygon's point list.

// Three point indices and the outline flags of its edges (1, 4, 16 for ab, bc, ca on the hull).
struct DetailTriangle {
    std::int32_t a = -1;
    std::int32_t b = -1;
    std::int32_t c = -1;
    std::int32_t flags = 0;
};

// Face values of a Delaunay edge side: a triangle number, or one of these.
inline constexpr std::int32_t face_unknown = -1;
inline constexpr std::int32_t face_hull = -2;

// An edge from `from` to `to`; forward_face lies where cross(from, to, p) > 0, backward_face on the
// other side.
struct DelaunayEdge {
    std::int32_t from = 0;
    std::int32_t to = 0;
    std::int32_t forward_face = face_unknown;
    std::int32_t backward_face = face_unknown;
};

// Working storage of the Delaunay triangulation, kept between polygons.
struct DelaunayScratch {
    std::vector<DelaunayEdge> edges;
    std::vector<std::int16_t> edge_of_pair; // edge index by point pair for small point lists; -1 none
    std::vector<float> xs, zs;              // the points' x and z apart, so that one pass over them vectorises
    std::vector<float> side;                // cross(from, to, p) of every point for one facet
};

// Appends the triangles of the hull (point indices in outline order); an ear at one of the first
// polygon_vertex_count points (the polygon's own corners) starts the fan.
void triangulate_hull(std::span<const glm::vec3> points, std::span<const std::int32_t> hull,
                      std::int32_t polygon_vertex_count, std::vector<DetailTriangle>& triangles);

// Replaces triangles by the Delaunay triangulation of all points inside the hull.
// Throws std::runtime_error("NavMesh: dmd too many edges").
void delaunay_hull(std::span<const glm::vec3> points, std::span<const std::int32_t> hull,
                   std::vector<DetailTriangle>& triangles, DelaunayScratch& scratch);

// Sets, per triangle, the flags of the edges that join consecutive hull points.
void set_triangle_flags(std::span<DetailTriangle> triangles, std::span<const std::int32_t> hull);

// Height distance from p to the triangle under it, -1 when no triangle covers p.
float distance_to_triangle_mesh(const glm::vec3& p, std::span<const glm::vec3> points,
                                std::span<const DetailTriangle> triangles);

// Height distance to one triangle, or the largest float when p is not over it; the terms of the
// triangle are worked out once, so that many points can be measured against it.
class TriangleHeightMeasure {
public:
    TriangleHeightMeasure(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
        : origin_(a), to_c_(c - a), to_b_(b - a)
    {
        cc_ = to_c_.x * to_c_.x + to_c_.z * to_c_.z;
        cb_ = to_c_.x * to_b_.x + to_c_.z * to_b_.z;
        bb_ = to_b_.x * to_b_.x + to_b_.z * to_b_.z;
        inverse_ = 1.0f / (cc_ * bb_ - cb_ * cb_);
    }
    float operator()(const glm::vec3& p) const
    {
        const glm::vec3 to_p = p - origin_;
        const float cp = to_c_.x * to_p.x + to_c_.z * to_p.z;
        const float bp = to_b_.x * to_p.x + to_b_.z * to_p.z;
        // Barycentric weights of c and b; a little slack keeps points on shared edges covered.
        const float u = (bb_ * cp - cb_ * bp) * inverse_;
        const float v = (cc_ * bp - cb_ * cp) * inverse_;
        constexpr float slack = 1e-4f;
        if (u >= -slack && v >= -slack && (u + v) <= 1 + slack)
            return std::fabs(origin_.y + to_c_.y * u + to_b_.y * v - p.y);
        return FLT_MAX;
    }

private:
    glm::vec3 origin_, to_c_, to_b_;
    float cc_, cb_, bb_, inverse_;
};
inline float point_triangle_height_distance(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b,
                                            const glm::vec3& c)
{
    return TriangleHeightMeasure(a, b, c)(p);
}

// Signed squared x/z distance to the outline; negative inside.
float distance_to_polygon(std::span<const glm::vec3> polygon, const glm::vec3& p);
// Smallest width of the polygon.
float polygon_min_extent(std::span<const glm::vec3> polygon);

float point_segment_distance_sq(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b);
float point_segment_distance_sq_2d(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b);

struct Circle {
    glm::vec3 centre;
    float radius;
};
// Circle through a, b, c in x/z (centre y is a's); nothing for nearly collinear points. Inline:
// the Delaunay search calls it for every point it takes.
inline std::optional<Circle> circumcircle(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    constexpr float min_turn = 1e-6f;
    const glm::vec3 ab = b - a, ac = c - a;
    const float turn = ab.x * ac.z - ab.z * ac.x;
    if (!(std::fabs(turn) > min_turn))
        return std::nullopt;
    const float ab_sq = ab.x * ab.x + ab.z * ab.z;
    const float ac_sq = ac.x * ac.x + ac.z * ac.z;
    // Centre relative to a: where the perpendicular bisectors of ab and ac meet.
    const float cx = (ab_sq * ac.z - ac_sq * ab.z) / (2 * turn);
    const float cz = (ac_sq * ab.x - ab_sq * ac.x) / (2 * turn);
    return Circle{{cx + a.x, a.y, cz + a.z}, std::sqrt(cx * cx + cz * cz)};
}

// The segments ab and cd cross in x/z (touching does not count).
bool overlap_segments_2d(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c, const glm::vec3& d);

} // namespace nav
