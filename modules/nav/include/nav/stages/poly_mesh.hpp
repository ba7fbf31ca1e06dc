#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nav {

struct ContourSet;
struct ContourVertex;

// Convex polygons over the welded contour vertices, with a neighbour per edge.
struct PolyMesh {
    static constexpr std::uint16_t null_index = 0xffff;

    std::vector<std::uint16_t> vertices; // x, y, z per vertex in cells / cell heights from bounds_min
    std::vector<std::uint16_t> polygons; // 2 * max_vertices_per_polygon per polygon: corners, then neighbours
    std::vector<std::uint16_t> regions;
    std::vector<std::uint8_t> areas;
    std::vector<std::uint16_t> flags;
    std::int32_t vertex_count = 0;
    std::int32_t polygon_count = 0;
    std::int32_t max_vertices_per_polygon = 0;
    std::int32_t max_polygons = 0;
    float bounds_min[3] = {0.0f, 0.0f, 0.0f};
    float bounds_max[3] = {0.0f, 0.0f, 0.0f};
    float cell_size = 0.0f;
    float cell_height = 0.0f;
    std::int32_t border_size = 0;
    float max_edge_error = 0.0f;

    const std::uint16_t* polygon(std::int32_t i) const
    {
        return polygons.data() + std::size_t(i) * std::size_t(2 * max_vertices_per_polygon);
    }
    std::uint16_t* polygon(std::int32_t i)
    {
        return polygons.data() + std::size_t(i) * std::size_t(2 * max_vertices_per_polygon);
    }
    // The vertex half of polygon i: its max_vertices_per_polygon corner slots.
    std::span<const std::uint16_t> corners(std::int32_t i) const
    {
        return {polygon(i), std::size_t(max_vertices_per_polygon)};
    }
    std::span<std::uint16_t> corners(std::int32_t i) { return {polygon(i), std::size_t(max_vertices_per_polygon)}; }
};

// Triangulates, merges and welds the contours into convex polygons of at most
// max_verts_per_poly corners. Throws std::runtime_error("NavMesh: ...") past its limits.
PolyMesh build_poly_mesh(const ContourSet& contours, std::int32_t max_verts_per_poly);

// Stage internals, exposed for testing.

// Triangles cut from an outline by ear clipping, as outline positions in emission order.
struct OutlineTriangulation {
    std::vector<std::array<std::int32_t, 3>> triangles;
    // False when no ear could be cut any more; the triangles cut until then are kept.
    bool complete = true;
};

// Ear clipping of an outline that turns the contour way (x/z used). An outline of fewer than three
// points gives no triangle.
OutlineTriangulation triangulate_contour(std::span<const ContourVertex> outline);

// Used corner slots of a polygon (its vertex half): the position of the first null slot, or all.
std::int32_t count_polygon_vertices(std::span<const std::uint16_t> polygon);

// Where two polygons join: the shared edge's start slot in each, and its squared x/z length.
struct PolygonJoin {
    std::int32_t edge_a = 0;
    std::int32_t edge_b = 0;
    std::int64_t length_sq = 0;
};

// The join of a and b (vertex halves of equal slot count N) when they share an edge and their
// union is convex with at most N corners; nothing otherwise.
std::optional<PolygonJoin> poly_merge_value(std::span<const std::uint16_t> a, std::span<const std::uint16_t> b,
                                            std::span<const std::uint16_t> vertices);

// Writes the union of a and b over a.
void merge_polygons(std::span<std::uint16_t> a, std::span<const std::uint16_t> b, const PolygonJoin& join);

bool can_remove_vertex(const PolyMesh& mesh, std::uint16_t vertex);
// Deletes the vertex and its polygons and fills the hole with new polygons (within max_polygons).
void remove_vertex(PolyMesh& mesh, std::uint16_t vertex, std::int32_t max_polygons);
// Links polygons that traverse a shared edge in opposite directions.
void build_adjacency(PolyMesh& mesh);

} // namespace nav
