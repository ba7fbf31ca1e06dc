#include <gtest/gtest.h>

#include "grid_navmesh.hpp"
#include "nav/detail/detail_mesh.hpp"
#include "nav/detail/navmesh_data.hpp"
#include "nav/detail/poly_mesh.hpp"

namespace nav {
namespace {

constexpr std::uint16_t null_index = PolyMesh::null_index;

TEST(NavmeshData, BuildConvertsVerticesCornersAndNeighbours) {
    PolyMesh m;
    m.max_vertices_per_polygon = 6;
    m.cell_size = 0.5f;
    m.cell_height = 0.25f;
    m.bounds_min[0] = 1.0f;
    m.bounds_min[1] = 2.0f;
    m.bounds_min[2] = 3.0f;
    m.bounds_max[0] = m.bounds_max[1] = m.bounds_max[2] = 20.0f;
    m.vertex_count = 10;
    m.vertices.assign(30, 0);
    m.vertices[7 * 3 + 0] = 4;
    m.vertices[7 * 3 + 1] = 8;
    m.vertices[7 * 3 + 2] = 2;
    m.polygon_count = 2;
    m.polygons = {7, 8, 9, null_index, null_index, null_index, 3, null_index, 0x8001, null_index, null_index, null_index,
                  0, 1, 2, 3, 4, 5, 1, 0, null_index, null_index, null_index, null_index};
    m.areas = {5, 63};
    m.regions = {1, 1};
    m.flags = {4, 1};
    const NavmeshData d = build_navmesh_data(m, DetailMesh{});
    ASSERT_EQ(d.polygons.size(), 2u);
    EXPECT_EQ(d.polygons[0].vertex_count, 3);
    EXPECT_EQ(d.polygons[1].vertex_count, 6);
    EXPECT_EQ(d.polygons[0].neighbours[0], 4);
    EXPECT_EQ(d.polygons[0].neighbours[1], 0);
    EXPECT_EQ(d.polygons[0].neighbours[2], 0);  // portal bit set
    EXPECT_EQ(d.polygons[1].neighbours[0], 2);
    EXPECT_EQ(d.polygons[1].neighbours[1], 1);
    EXPECT_EQ(d.polygons[0].flags, 4);
    EXPECT_EQ(d.polygons[0].area, 5);
    EXPECT_FLOAT_EQ(d.vertices[7 * 3 + 0], 3.0f);
    EXPECT_FLOAT_EQ(d.vertices[7 * 3 + 1], 4.0f);
    EXPECT_FLOAT_EQ(d.vertices[7 * 3 + 2], 4.0f);
}

TEST(NavmeshData, OnePolygonTreeIsOneLeaf) {
    const NavmeshData d = test::grid_navmesh({{0, 0}});
    ASSERT_EQ(d.tree.size(), 1u);
    EXPECT_EQ(d.tree[0].number, -1);
}

TEST(NavmeshData, TreeCoversEveryPolygonOnceWithEscapeCounts) {
    std::vector<test::GridCell> cells;
    for (int z = 0; z < 9; ++z)
        for (int x = 0; x < 13; ++x) cells.push_back({x, z});
    const NavmeshData d = test::grid_navmesh(cells);
    std::vector<int> seen(d.polygons.size(), 0);
    for (const BoundsTreeNode& n : d.tree)
        if (n.number < 0) ++seen[std::size_t(~n.number)];
    for (int s : seen) EXPECT_EQ(s, 1);
    EXPECT_EQ(d.tree[0].number, std::int32_t(d.tree.size()));
    // A full-range box finds everything; a box around one cell finds its neighbourhood only.
    const std::int32_t all_min[3] = {0, 0, 0}, all_max[3] = {32767, 32767, 32767};
    EXPECT_EQ(polygons_in_box(d, all_min, all_max).size(), d.polygons.size());
    std::int32_t qmin[3], qmax[3];
    quantise_box(d, {5.4f, -1, 4.4f}, {5.6f, 1, 4.6f}, qmin, qmax);
    const std::vector<std::int32_t> found = polygons_in_box(d, qmin, qmax);
    EXPECT_LT(found.size(), 10u);
    EXPECT_NE(std::find(found.begin(), found.end(), 4 * 13 + 5), found.end());
}

TEST(NavmeshData, EqualCentresSplitOneAndOne) {
    // Two identical squares on top of each other.
    NavmeshData d = test::grid_navmesh({{0, 0}, {0, 0}});
    ASSERT_EQ(d.tree.size(), 3u);
    EXPECT_EQ(d.tree[0].number, 3);
    EXPECT_LT(d.tree[1].number, 0);
    EXPECT_LT(d.tree[2].number, 0);
}

TEST(NavmeshData, FlatBoundsStillFindPolygonsByXZ) {
    const NavmeshData d = test::grid_navmesh({{0, 0}, {1, 0}, {2, 0}}, 3.0f);
    for (const BoundsTreeNode& n : d.tree) {
        EXPECT_EQ(n.min[1], 0);
        EXPECT_EQ(n.max[1], 1);
    }
    NavmeshQuery q;
    q.init(d);
    EXPECT_EQ(q.nearest_polygon({2.5f, 3.0f, 0.5f}, {0.2f, 1.0f, 0.2f}, AreaFilter{}), 3u);
    EXPECT_EQ(q.nearest_polygon({2.5f, 30.0f, 0.5f}, {0.2f, 1.0f, 0.2f}, AreaFilter{}), 0u);
}

TEST(NavmeshData, NearestPolygonByCentroidUnderFilter) {
    const NavmeshData d = test::grid_navmesh({{0, 0}, {1, 0, 2}, {2, 0}});
    NavmeshQuery q;
    q.init(d);
    const glm::vec3 ext{2, 4, 2};
    EXPECT_EQ(q.nearest_polygon({1.4f, 0, 0.5f}, ext, AreaFilter{}), 2u);
    AreaFilter only_one;
    only_one.include_mask = 1;
    EXPECT_EQ(q.nearest_polygon({1.4f, 0, 0.5f}, ext, only_one), 1u);
    AreaFilter exclude;
    exclude.exclude_mask = 1;
    EXPECT_EQ(q.nearest_polygon({1.4f, 0, 0.5f}, ext, exclude), 2u);
    // Equal distance to the centroids of polygons 1 and 3: the first in tree order wins.
    const PolygonRef tie = q.nearest_polygon({1.5f, 0, 0.5f}, ext, only_one);
    std::int32_t first_leaf = -1;
    for (const BoundsTreeNode& n : d.tree)
        if (n.number < 0 && (~n.number == 0 || ~n.number == 2)) {
            first_leaf = ~n.number;
            break;
        }
    EXPECT_EQ(tie, PolygonRef(first_leaf + 1));
    NavmeshQuery empty;
    EXPECT_EQ(empty.nearest_polygon({0, 0, 0}, ext, AreaFilter{}), 0u);
}

TEST(NavmeshData, BoxTouchingAFaceAcceptsThePolygon) {
    const NavmeshData d = test::grid_navmesh({{0, 0}});
    NavmeshQuery q;
    q.init(d);
    EXPECT_EQ(q.nearest_polygon({3.0f, 0, 0.5f}, {2, 1, 2}, AreaFilter{}), 1u);
    EXPECT_EQ(q.nearest_polygon({3.01f, 0, 0.5f}, {2, 1, 2}, AreaFilter{}), 0u);
}

TEST(NavmeshData, CentroidAndBounds) {
    const NavmeshData d = test::grid_navmesh({{2, 3}}, 1.0f);
    const glm::vec3 c = polygon_centroid(d.polygons[0], d.vertices);
    EXPECT_FLOAT_EQ(c.x, 2.5f);
    EXPECT_FLOAT_EQ(c.y, 1.0f);
    EXPECT_FLOAT_EQ(c.z, 3.5f);
    glm::vec3 lo, hi;
    polygon_bounds(d.polygons[0], d.vertices, lo, hi);
    EXPECT_EQ(lo, glm::vec3(2, 1, 3));
    EXPECT_EQ(hi, glm::vec3(3, 1, 4));
}

} // namespace
} // namespace nav
