#pragma once

#include <cstdint>
#include <vector>

namespace nav {

struct ContourSet;

// Convex polygons over the welded contour vertices, with a neighbour per edge.
struct PolyMesh {
    static constexpr std::uint16_t null_index = 0xffff;

    std::vector<std::uint16_t> vertices;  // x, y, z per vertex in cells / cell heights from bounds_min
    std::vector<std::uint16_t> polygons;  // 2 * max_vertices_per_polygon per polygon: corners, then neighbours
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

    const std::uint16_t* polygon(std::int32_t i) const {
        return polygons.data() + std::size_t(i) * std::size_t(2 * max_vertices_per_polygon);
    }
    std::uint16_t* polygon(std::int32_t i) {
        return polygons.data() + std::size_t(i) * std::size_t(2 * max_vertices_per_polygon);
    }
};

// Triangulates, merges and welds the contours into convex polygons of at most
// max_verts_per_poly corners. Throws std::runtime_error("NavMesh: ...") past its limits.
PolyMesh build_poly_mesh(const ContourSet& contours, std::int32_t max_verts_per_poly);

// Stage internals, exposed for testing.

// Ear clipping of n outline points (x, y, z, flags per point) through the index list (n entries,
// bits 0-27 the point, bit 31 the ear mark). Writes 3 indices per triangle; returns the triangle
// count, negated when the outline could not be finished.
std::int32_t triangulate_contour(std::int32_t n, const std::int32_t* points, std::int32_t* indices,
                                 std::int32_t* triangles);

// Used corner slots of a polygon: the position of the first null slot, or nvp.
std::int32_t count_polygon_vertices(const std::uint16_t* polygon, std::int32_t nvp);

// Squared length of the shared edge when a and b merge into a convex polygon of at most nvp
// corners, else -1. edge_a and edge_b receive the shared edge's position in each polygon.
std::int32_t poly_merge_value(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* vertices,
                              std::int32_t& edge_a, std::int32_t& edge_b, std::int32_t nvp);

// Writes the merge of a and b over a; scratch holds nvp entries.
void merge_polygons(std::uint16_t* a, const std::uint16_t* b, std::int32_t edge_a, std::int32_t edge_b,
                    std::uint16_t* scratch, std::int32_t nvp);

bool can_remove_vertex(const PolyMesh& mesh, std::uint16_t vertex);
// Deletes the vertex and its polygons and re-triangulates the hole (within max_polygons).
void remove_vertex(PolyMesh& mesh, std::uint16_t vertex, std::int32_t max_polygons);
// Links polygons that traverse a shared edge in opposite directions.
void build_adjacency(PolyMesh& mesh);

} // namespace nav
