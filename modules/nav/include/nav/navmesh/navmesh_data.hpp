#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace nav {

struct PolyMesh;
struct DetailMesh;

// Polygon reference: polygon index + 1; 0 = no polygon.
using PolygonRef = std::uint32_t;

inline constexpr std::int32_t max_navmesh_polygon_vertices = 6;

struct NavmeshPolygon {
    std::uint16_t vertices[max_navmesh_polygon_vertices] = {0, 0, 0, 0, 0, 0};
    std::uint16_t neighbours[max_navmesh_polygon_vertices] = {0, 0, 0, 0, 0, 0}; // polygon references
    std::uint16_t flags = 0;
    std::uint8_t vertex_count = 0;
    std::uint8_t area = 0;
};

// Quantised box; number is ~polygon index for a leaf, the subtree's node count for an inner node.
struct BoundsTreeNode {
    std::uint16_t min[3] = {0, 0, 0};
    std::uint16_t max[3] = {0, 0, 0};
    std::int32_t number = 0;
};

// Finished navigation mesh in navigation space (y up).
struct NavmeshData {
    std::int32_t vertices_per_polygon = 0;
    glm::vec3 bounds_min{0.0f};
    glm::vec3 bounds_max{0.0f};
    float cell_size = 0.0f;
    float cell_height = 0.0f;
    std::vector<float> vertices;
    std::vector<NavmeshPolygon> polygons;
    std::vector<BoundsTreeNode> tree;
    std::vector<std::uint32_t> detail_meshes; // per polygon: first vertex, vertex count, first triangle, count
    std::vector<float> detail_vertices;
    std::vector<std::uint8_t> detail_triangles; // 3 sub-mesh-relative corners + edge flags
    // What the queries need of every polygon, kept by the build (build_query_info); may be empty,
    // then the queries compute it on demand. Whoever edits polygons or vertices afterwards refills it.
    struct PolygonQueryInfo {
        glm::vec3 centroid{0.0f};   // polygon_centroid
        glm::vec3 bounds_min{0.0f}; // polygon_surface_bounds: corners and detail vertices
        glm::vec3 bounds_max{0.0f};
        // The polygons across its edges, in edge order, skipping edges with none (or with a
        // reference past the polygons): their references and the distances between the centroids.
        std::uint8_t link_count = 0;
        std::uint16_t links[max_navmesh_polygon_vertices]{};
        float steps[max_navmesh_polygon_vertices]{};
    };
    std::vector<PolygonQueryInfo> query_info;
    // The x-z box of every detail triangle, kept by build_query_info: height lookups skip the
    // triangles whose box misses the point. Used only when it holds one box per triangle.
    struct FlatBox {
        float min_x, min_z, max_x, max_z;
        bool contains(const glm::vec3& p) const { return p.x >= min_x && p.x <= max_x && p.z >= min_z && p.z <= max_z; }
    };
    std::vector<FlatBox> detail_triangle_boxes;
    // The x-z outline of every polygon, max_navmesh_polygon_vertices slots per polygon, kept by
    // build_query_info for the nearest-polygon search: edge k runs from (x, z) by (dx, dz). Used
    // only when it holds the slots of every polygon.
    struct OutlineEdge {
        float x, z, dx, dz, length_squared;
    };
    std::vector<OutlineEdge> outline_edges;

    glm::vec3 vertex(std::uint32_t i) const
    {
        return {vertices[std::size_t(i) * 3], vertices[std::size_t(i) * 3 + 1], vertices[std::size_t(i) * 3 + 2]};
    }
};

struct AreaFilter {
    std::uint16_t include_mask = 0xffff;
    std::uint16_t exclude_mask = 0;
    std::array<float, 64> area_costs = filled_costs();

    static constexpr std::array<float, 64> filled_costs()
    {
        std::array<float, 64> c{};
        for (float& v : c)
            v = 1.0f;
        return c;
    }
};

inline bool passes(const AreaFilter& filter, std::uint16_t flags)
{
    return (flags & filter.include_mask) != 0 && (flags & filter.exclude_mask) == 0;
}
inline float cost(const AreaFilter& filter, std::uint8_t area) { return filter.area_costs[area & 63u]; }

glm::vec3 polygon_centroid(const NavmeshPolygon& polygon, const std::vector<float>& vertices);
void polygon_bounds(const NavmeshPolygon& polygon, const std::vector<float>& vertices, glm::vec3& min, glm::vec3& max);

// Assembles the data from the build's polygon and detail meshes, bounds tree included.
NavmeshData build_navmesh_data(const PolyMesh& mesh, const DetailMesh& detail);
void build_bounds_tree(NavmeshData& data);
// Fills query_info, detail_triangle_boxes and outline_edges from the polygons, vertices and
// detail triangles.
void build_query_info(NavmeshData& data);
// Distance between two points in 3D, as the searches measure it.
inline float point_distance(const glm::vec3& a, const glm::vec3& b)
{
    const glm::vec3 d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Quantises a float box to tree units (may fall outside 0..32767 for boxes outside the bounds).
void quantise_box(const NavmeshData& data, const glm::vec3& lo, const glm::vec3& hi, std::int32_t* qmin,
                  std::int32_t* qmax);

// Polygon indices whose tree boxes overlap the integer box, in tree order.
std::vector<std::int32_t> polygons_in_box(const NavmeshData& data, const std::int32_t* qmin, const std::int32_t* qmax);

// A polygon and the point of its surface nearest to a query point; ref 0 when there is none.
struct NearestPolygon {
    PolygonRef ref = 0;
    glm::vec3 point{0.0f};
};

// Read-only queries on one navmesh; safe to use from many threads at once.
class NavmeshQuery {
public:
    void init(const NavmeshData& data) { data_ = &data; }
    const NavmeshData* data() const { return data_; }

    // Among the polygons passing the filter, the one whose surface (detail triangles) comes
    // nearest the centre at a point inside the box centre +- half_extents, and that point. On
    // equal distances the polygon met first in tree order stays.
    NearestPolygon nearest_polygon_point(const glm::vec3& centre, const glm::vec3& half_extents,
                                         const AreaFilter& filter) const;
    // The polygon of nearest_polygon_point alone.
    PolygonRef nearest_polygon(const glm::vec3& centre, const glm::vec3& half_extents, const AreaFilter& filter) const;

private:
    const NavmeshData* data_ = nullptr;
};

} // namespace nav
