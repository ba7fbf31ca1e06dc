#include "nav/navmesh/polygon_surface.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

namespace nav {

namespace {

float squared_length(const glm::vec3& v) { return glm::dot(v, v); }

glm::vec3 closest_point_on_segment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b)
{
    const glm::vec3 ab = b - a;
    const float length_squared = squared_length(ab);
    if (!(length_squared > 0.0f))
        return a;
    const float t = std::clamp(glm::dot(p - a, ab) / length_squared, 0.0f, 1.0f);
    return a + ab * t;
}

glm::vec3 detail_vertex(const NavmeshData& data, std::size_t index)
{
    const float* v = &data.detail_vertices[index * 3];
    return {v[0], v[1], v[2]};
}

// Detail sub-mesh of the polygon when it has one with at least one triangle, else null.
const std::uint32_t* detail_sub_mesh(const NavmeshData& data, std::size_t polygon)
{
    if (polygon * 4 + 3 >= data.detail_meshes.size())
        return nullptr;
    const std::uint32_t* m = &data.detail_meshes[polygon * 4];
    if (m[3] == 0)
        return nullptr;
    return m;
}

// Calls f(a, b, c) for every triangle of the polygon's surface until f returns true.
template <class F>
void for_each_surface_triangle(const NavmeshData& data, std::size_t polygon, F&& f)
{
    if (const std::uint32_t* m = detail_sub_mesh(data, polygon)) {
        for (std::uint32_t t = 0; t < m[3]; ++t) {
            const std::uint8_t* corners = &data.detail_triangles[(std::size_t(m[2]) + t) * 4];
            if (f(detail_vertex(data, std::size_t(m[0]) + corners[0]),
                  detail_vertex(data, std::size_t(m[0]) + corners[1]),
                  detail_vertex(data, std::size_t(m[0]) + corners[2])))
                return;
        }
        return;
    }
    const NavmeshPolygon& poly = data.polygons[polygon];
    for (std::uint8_t k = 2; k < poly.vertex_count; ++k)
        if (f(data.vertex(poly.vertices[0]), data.vertex(poly.vertices[k - 1]), data.vertex(poly.vertices[k])))
            return;
}

} // namespace

glm::vec3 closest_point_on_triangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    // Barycentric coordinates of p's projection onto the plane, from the normal equations of
    // p - a = s (b - a) + t (c - a). Inside the triangle the projection is the answer; outside,
    // the nearest point lies on the boundary, so on the nearest of the three edges.
    const glm::vec3 ab = b - a, ac = c - a, ap = p - a;
    const float ab_ab = glm::dot(ab, ab), ab_ac = glm::dot(ab, ac), ac_ac = glm::dot(ac, ac);
    const float ab_ap = glm::dot(ab, ap), ac_ap = glm::dot(ac, ap);
    const float determinant = ab_ab * ac_ac - ab_ac * ab_ac;
    if (determinant > 0.0f) {
        const float s = (ac_ac * ab_ap - ab_ac * ac_ap) / determinant;
        const float t = (ab_ab * ac_ap - ab_ac * ab_ap) / determinant;
        if (s >= 0.0f && t >= 0.0f && s + t <= 1.0f)
            return a + ab * s + ac * t;
    }
    glm::vec3 best = closest_point_on_segment(p, a, b);
    float best_distance = squared_length(p - best);
    for (const glm::vec3 candidate : {closest_point_on_segment(p, b, c), closest_point_on_segment(p, c, a)}) {
        const float distance = squared_length(p - candidate);
        if (distance < best_distance) {
            best_distance = distance;
            best = candidate;
        }
    }
    return best;
}

void polygon_surface_bounds(const NavmeshData& data, std::size_t polygon, glm::vec3& min, glm::vec3& max)
{
    polygon_bounds(data.polygons[polygon], data.vertices, min, max);
    if (polygon * 4 + 3 >= data.detail_meshes.size())
        return;
    const std::uint32_t* m = &data.detail_meshes[polygon * 4];
    for (std::uint32_t v = 0; v < m[1]; ++v) {
        const glm::vec3 q = detail_vertex(data, std::size_t(m[0]) + v);
        min = glm::min(min, q);
        max = glm::max(max, q);
    }
}

namespace {

void keep_if_nearer(SurfacePoint& nearest, const glm::vec3& p, const glm::vec3& q)
{
    const float distance = squared_length(p - q);
    if (distance < nearest.distance_squared) {
        nearest.distance_squared = distance;
        nearest.point = q;
    }
}

// The nearest point of the surface's rim: the detail edges flagged as lying on the polygon's
// outline; every triangle when the sub-mesh flags none (hand-made data).
void nearest_on_rim(const NavmeshData& data, std::size_t polygon, const glm::vec3& p, SurfacePoint& nearest)
{
    bool flagged = false;
    if (const std::uint32_t* m = detail_sub_mesh(data, polygon)) {
        for (std::uint32_t t = 0; t < m[3]; ++t) {
            const std::uint8_t* triangle = &data.detail_triangles[(std::size_t(m[2]) + t) * 4];
            const std::uint8_t outline = triangle[3];
            if (outline == 0)
                continue;
            flagged = true;
            for (int e = 0; e < 3; ++e) {
                if (((outline >> (2 * e)) & 3u) == 0)
                    continue;
                const glm::vec3 a = detail_vertex(data, std::size_t(m[0]) + triangle[e]);
                const glm::vec3 b = detail_vertex(data, std::size_t(m[0]) + triangle[(e + 1) % 3]);
                keep_if_nearer(nearest, p, closest_point_on_segment(p, a, b));
            }
        }
    }
    if (flagged)
        return;
    for_each_surface_triangle(data, polygon, [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
        keep_if_nearer(nearest, p, closest_point_on_triangle(p, a, b, c));
        return false;
    });
}

} // namespace

void polygon_outline(const NavmeshData& data, std::size_t polygon, NavmeshData::OutlineEdge* edges)
{
    const NavmeshPolygon& poly = data.polygons[polygon];
    for (std::uint8_t k = 0; k < poly.vertex_count; ++k) {
        const glm::vec3 u = data.vertex(poly.vertices[k]);
        const glm::vec3 w = data.vertex(poly.vertices[(k + 1) % poly.vertex_count]);
        const float dx = w.x - u.x, dz = w.z - u.z;
        edges[k] = {u.x, u.z, dx, dz, dx * dx + dz * dz};
    }
}

float outline_gap_squared(const NavmeshData& data, std::size_t polygon, const glm::vec3& p)
{
    // The planar areas of p with the edges sum to twice the polygon's signed area whatever p is,
    // so the sum tells the inner side. On the inner side of every edge (within a rounding
    // tolerance) p is over the polygon; an edge with p on its outer side keeps p at least
    // area / edge length away.
    constexpr float tolerance = 1e-4f;
    const std::size_t count = data.polygons[polygon].vertex_count;
    const NavmeshData::OutlineEdge* edges;
    NavmeshData::OutlineEdge computed[max_navmesh_polygon_vertices];
    if (data.outline_edges.size() == data.polygons.size() * std::size_t(max_navmesh_polygon_vertices)) {
        edges = &data.outline_edges[polygon * std::size_t(max_navmesh_polygon_vertices)];
    } else {
        polygon_outline(data, polygon, computed);
        edges = computed;
    }
    float areas[max_navmesh_polygon_vertices];
    float sum = 0.0f;
    for (std::size_t k = 0; k < count; ++k) {
        const NavmeshData::OutlineEdge& e = edges[k];
        areas[k] = e.dx * (p.z - e.z) - e.dz * (p.x - e.x); // planar_area(corner k, corner k + 1, p)
        sum += areas[k];
    }
    const float inner = sum > 0.0f ? 1.0f : -1.0f;
    float gap = 0.0f;
    for (std::size_t k = 0; k < count; ++k) {
        const float outward = -areas[k] * inner;
        if (outward > tolerance && edges[k].length_squared > 0.0f)
            gap = std::max(gap, outward * outward / edges[k].length_squared);
    }
    return gap;
}

std::optional<float> detail_height(const NavmeshData& data, std::size_t polygon, const glm::vec3& p)
{
    if (polygon * 4 + 3 >= data.detail_meshes.size())
        return std::nullopt;
    const std::uint32_t* m = &data.detail_meshes[polygon * 4];
    const bool boxed = data.detail_triangle_boxes.size() * 4 == data.detail_triangles.size();
    for (std::uint32_t t = 0; t < m[3]; ++t) {
        const std::size_t triangle = std::size_t(m[2]) + t;
        if (boxed && !data.detail_triangle_boxes[triangle].contains(p))
            continue;
        const std::uint8_t* corners = &data.detail_triangles[triangle * 4];
        if (const std::optional<float> height =
                height_over_triangle(detail_vertex(data, std::size_t(m[0]) + corners[0]),
                                     detail_vertex(data, std::size_t(m[0]) + corners[1]),
                                     detail_vertex(data, std::size_t(m[0]) + corners[2]), p))
            return height;
    }
    return std::nullopt;
}

std::optional<SurfacePoint> point_over_polygon(const NavmeshData& data, std::size_t polygon, const glm::vec3& p)
{
    std::optional<float> height;
    if (detail_sub_mesh(data, polygon)) {
        height = detail_height(data, polygon, p);
    } else {
        for_each_surface_triangle(data, polygon, [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
            height = height_over_triangle(a, b, c, p);
            return height.has_value();
        });
    }
    if (!height)
        return std::nullopt;
    return SurfacePoint{glm::vec3(p.x, *height, p.z), (p.y - *height) * (p.y - *height)};
}

SurfacePoint point_on_rim(const NavmeshData& data, std::size_t polygon, const glm::vec3& p)
{
    SurfacePoint nearest;
    nearest.distance_squared = std::numeric_limits<float>::infinity();
    nearest_on_rim(data, polygon, p, nearest);
    return nearest;
}

namespace {

// Separating-axis test of a triangle against a box given by its centre and half extents: the box
// axes, the triangle's normal and the nine cross products of box axes and triangle edges.
// Touching counts as meeting.
bool triangle_meets_box(glm::vec3 a, glm::vec3 b, glm::vec3 c, const glm::vec3& centre, const glm::vec3& half)
{
    a -= centre;
    b -= centre;
    c -= centre;
    const auto separated = [&](const glm::vec3& axis) {
        const float pa = glm::dot(axis, a), pb = glm::dot(axis, b), pc = glm::dot(axis, c);
        const float reach = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
        return std::min({pa, pb, pc}) > reach || std::max({pa, pb, pc}) < -reach;
    };
    const glm::vec3 box_axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const glm::vec3& axis : box_axes)
        if (separated(axis))
            return false;
    const glm::vec3 edges[3] = {b - a, c - b, a - c};
    if (separated(glm::cross(edges[0], edges[1])))
        return false;
    for (const glm::vec3& box_axis : box_axes)
        for (const glm::vec3& edge : edges)
            if (separated(glm::cross(box_axis, edge)))
                return false;
    return true;
}

} // namespace

bool surface_meets_box(const NavmeshData& data, std::size_t polygon, const glm::vec3& lo, const glm::vec3& hi)
{
    const glm::vec3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    bool meets = false;
    for_each_surface_triangle(data, polygon, [&](const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
        meets = triangle_meets_box(a, b, c, centre, half);
        return meets;
    });
    return meets;
}

SurfacePoint closest_point_on_polygon(const NavmeshData& data, std::size_t polygon, const glm::vec3& p)
{
    if (outline_gap_squared(data, polygon, p) == 0.0f)
        if (const std::optional<SurfacePoint> over = point_over_polygon(data, polygon, p))
            return *over;
    return point_on_rim(data, polygon, p);
}

} // namespace nav
