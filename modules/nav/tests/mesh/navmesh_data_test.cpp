#include <gtest/gtest.h>

#include <optional>

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include "grid_navmesh.hpp"
#include "nav/stages/detail_mesh.hpp"
#include "nav/stages/poly_mesh.hpp"
#include "nav/navmesh/navmesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/navmesh/polygon_surface.hpp"

namespace nav {
namespace {

constexpr std::uint16_t null_index = PolyMesh::null_index;

TEST(NavmeshData, BuildConvertsVerticesCornersAndNeighbours)
{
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
    m.polygons = {7,      8,          9,          null_index, null_index, null_index, 3,          null_index,
                  0x8001, null_index, null_index, null_index, 0,          1,          2,          3,
                  4,      5,          1,          0,          null_index, null_index, null_index, null_index};
    m.areas = {5, 63};
    m.regions = {1, 1};
    m.flags = {4, 1};
    const NavmeshData d = build_navmesh_data(m, DetailMesh{});
    ASSERT_EQ(d.polygons.size(), 2u);
    EXPECT_EQ(d.polygons[0].vertex_count, 3);
    EXPECT_EQ(d.polygons[1].vertex_count, 6);
    EXPECT_EQ(d.polygons[0].neighbours[0], 4);
    EXPECT_EQ(d.polygons[0].neighbours[1], 0);
    EXPECT_EQ(d.polygons[0].neighbours[2], 0); // portal bit set
    EXPECT_EQ(d.polygons[1].neighbours[0], 2);
    EXPECT_EQ(d.polygons[1].neighbours[1], 1);
    EXPECT_EQ(d.polygons[0].flags, 4);
    EXPECT_EQ(d.polygons[0].area, 5);
    EXPECT_FLOAT_EQ(d.vertices[7 * 3 + 0], 3.0f);
    EXPECT_FLOAT_EQ(d.vertices[7 * 3 + 1], 4.0f);
    EXPECT_FLOAT_EQ(d.vertices[7 * 3 + 2], 4.0f);
}

TEST(NavmeshData, OnePolygonTreeIsOneLeaf)
{
    const NavmeshData d = test::grid_navmesh({{0, 0}});
    ASSERT_EQ(d.tree.size(), 1u);
    EXPECT_EQ(d.tree[0].number, -1);
}

TEST(NavmeshData, TreeCoversEveryPolygonOnceWithEscapeCounts)
{
    std::vector<test::GridCell> cells;
    for (int z = 0; z < 9; ++z)
        for (int x = 0; x < 13; ++x)
            cells.push_back({x, z});
    const NavmeshData d = test::grid_navmesh(cells);
    std::vector<int> seen(d.polygons.size(), 0);
    for (const BoundsTreeNode& n : d.tree)
        if (n.number < 0)
            ++seen[std::size_t(~n.number)];
    for (int s : seen)
        EXPECT_EQ(s, 1);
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

TEST(NavmeshData, EqualCentresSplitOneAndOne)
{
    // Two identical squares on top of each other.
    NavmeshData d = test::grid_navmesh({{0, 0}, {0, 0}});
    ASSERT_EQ(d.tree.size(), 3u);
    EXPECT_EQ(d.tree[0].number, 3);
    EXPECT_LT(d.tree[1].number, 0);
    EXPECT_LT(d.tree[2].number, 0);
}

TEST(NavmeshData, FlatBoundsStillFindPolygonsByXZ)
{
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

TEST(NavmeshData, NearestPolygonByCentroidUnderFilter)
{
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

TEST(NavmeshData, BoxTouchingAFaceAcceptsThePolygon)
{
    const NavmeshData d = test::grid_navmesh({{0, 0}});
    NavmeshQuery q;
    q.init(d);
    EXPECT_EQ(q.nearest_polygon({3.0f, 0, 0.5f}, {2, 1, 2}, AreaFilter{}), 1u);
    EXPECT_EQ(q.nearest_polygon({3.01f, 0, 0.5f}, {2, 1, 2}, AreaFilter{}), 0u);
}

// Unconnected polygons from outlines in the x-z plane (corners in the build's turning sense),
// each with a detail fan around an added centre vertex at the given height, or none.
struct Outline {
    std::vector<glm::vec3> corners;
    std::optional<float> centre_height;
};

NavmeshData outline_navmesh(const std::vector<Outline>& outlines)
{
    NavmeshData d;
    d.vertices_per_polygon = 6;
    d.bounds_min = glm::vec3(1e9f);
    d.bounds_max = glm::vec3(-1e9f);
    const auto extend = [&](const glm::vec3& v) {
        d.bounds_min = glm::min(d.bounds_min, v);
        d.bounds_max = glm::max(d.bounds_max, v);
    };
    for (const Outline& o : outlines) {
        NavmeshPolygon p;
        p.vertex_count = std::uint8_t(o.corners.size());
        p.flags = 1;
        p.area = 63;
        glm::vec3 centre(0.0f);
        for (std::size_t k = 0; k < o.corners.size(); ++k) {
            p.vertices[k] = std::uint16_t(d.vertices.size() / 3);
            d.vertices.insert(d.vertices.end(), {o.corners[k].x, o.corners[k].y, o.corners[k].z});
            centre += o.corners[k] / float(o.corners.size());
            extend(o.corners[k]);
        }
        d.polygons.push_back(p);
        const std::uint32_t first_vertex = std::uint32_t(d.detail_vertices.size() / 3);
        const std::uint32_t first_triangle = std::uint32_t(d.detail_triangles.size() / 4);
        if (!o.centre_height) {
            d.detail_meshes.insert(d.detail_meshes.end(), {first_vertex, 0u, first_triangle, 0u});
            continue;
        }
        centre.y = *o.centre_height;
        extend(centre);
        for (const glm::vec3& c : o.corners)
            d.detail_vertices.insert(d.detail_vertices.end(), {c.x, c.y, c.z});
        d.detail_vertices.insert(d.detail_vertices.end(), {centre.x, centre.y, centre.z});
        const std::uint8_t n = p.vertex_count;
        for (std::uint8_t k = 0; k < n; ++k)
            d.detail_triangles.insert(d.detail_triangles.end(), {k, std::uint8_t((k + 1) % n), n, std::uint8_t(1)});
        d.detail_meshes.insert(d.detail_meshes.end(),
                               {first_vertex, std::uint32_t(n + 1), first_triangle, std::uint32_t(n)});
    }
    build_bounds_tree(d);
    build_query_info(d);
    return d;
}

// A polygon whose corners lie at height 0 but whose detail surface rises to 6 in the middle.
TEST(NavmeshData, RaisedDetailCentreIsFoundAndStoodOn)
{
    const NavmeshData d = outline_navmesh({{{{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}}, 6.0f}});
    EXPECT_EQ(d.query_info[0].bounds_max.y, 6.0f);
    std::int32_t qmin[3], qmax[3];
    quantise_box(d, {1.5f, 5.5f, 1.5f}, {2.5f, 6.5f, 2.5f}, qmin, qmax);
    EXPECT_EQ(polygons_in_box(d, qmin, qmax), std::vector<std::int32_t>{0});
    NavmeshQuery q;
    q.init(d);
    // Standing on the top, and hovering half a unit over it: 6 above the corners.
    for (const glm::vec3 p : {glm::vec3(2, 6, 2), glm::vec3(2, 6.5f, 2)}) {
        const NearestPolygon found = q.nearest_polygon_point(p, {2, 4, 2}, AreaFilter{});
        EXPECT_EQ(found.ref, 1u);
        EXPECT_NEAR(glm::length(found.point - glm::vec3(2, 6, 2)), 0.0f, 1e-5f);
    }
    // A path across the slope starts and ends on the surface (height 3 halfway up).
    const std::vector<glm::vec3> path = find_navmesh_path(d, {1, 3.2f, 2}, {3, 2.9f, 2}, default_area_filter());
    ASSERT_EQ(path.size(), 2u);
    EXPECT_NEAR(path[0].y, 3.0f, 1e-5f);
    EXPECT_NEAR(path[1].y, 3.0f, 1e-5f);
}

// Island A is a long strip, island B a small square beside its left end: a point on A's left
// end lies nearer B's centroid than A's, but on A.
TEST(NavmeshData, NearestSurfaceNotNearestCentroidDecides)
{
    const NavmeshData d = outline_navmesh(
        {{{{0, 0, 0}, {0, 0, 1}, {10, 0, 1}, {10, 0, 0}}, 0.0f}, {{{0, 0, 2}, {0, 0, 3}, {1, 0, 3}, {1, 0, 2}}, 0.0f}});
    NavmeshQuery q;
    q.init(d);
    const glm::vec3 on_a{0.5f, 0, 0.9f};
    ASSERT_LT(glm::length(on_a - polygon_centroid(d.polygons[1], d.vertices)),
              glm::length(on_a - polygon_centroid(d.polygons[0], d.vertices)));
    EXPECT_EQ(q.nearest_polygon(on_a, {2, 4, 2}, AreaFilter{}), 1u);
    // So the path along A exists, start to end on A.
    const std::vector<glm::vec3> path = find_navmesh_path(d, on_a, {9.5f, 0, 0.5f}, default_area_filter());
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path.front(), on_a);
    // Between the islands there is none.
    EXPECT_TRUE(find_navmesh_path(d, on_a, {0.5f, 0, 2.5f}, default_area_filter()).empty());
    // A point beside A moves onto its rim; one with no polygon in its box finds nothing.
    const NearestPolygon beside = q.nearest_polygon_point({11, 0.5f, 0.5f}, {2, 4, 2}, AreaFilter{});
    EXPECT_EQ(beside.ref, 1u);
    EXPECT_NEAR(glm::length(beside.point - glm::vec3(10, 0, 0.5f)), 0.0f, 1e-5f);
    EXPECT_EQ(find_navmesh_path(d, {11, 0.5f, 0.5f}, {9, 0, 0.5f}, default_area_filter()).front(), beside.point);
    EXPECT_EQ(q.nearest_polygon({20, 0, 0.5f}, {2, 4, 2}, AreaFilter{}), 0u);
    EXPECT_TRUE(find_navmesh_path(d, {20, 0, 0.5f}, {9, 0, 0.5f}, default_area_filter()).empty());
}

// A ramp rising 5 over 10 along x. High above its low end the point under the centre lies below
// the box, but the ramp reaches into the box further up: the polygon counts, with that point.
TEST(NavmeshData, SurfaceReachingIntoTheBoxCountsThoughItsNearestPointIsOutside)
{
    const NavmeshData d = outline_navmesh({{{{0, 0, 0}, {0, 0, 1}, {10, 5, 1}, {10, 5, 0}}, std::nullopt}});
    NavmeshQuery q;
    q.init(d);
    const glm::vec3 half{1.5f, 4.6f, 1.0f};
    const NearestPolygon found = q.nearest_polygon_point({0.2f, 5, 0.5f}, half, AreaFilter{});
    EXPECT_EQ(found.ref, 1u);
    EXPECT_NEAR(glm::length(found.point - glm::vec3(0.2f, 0.1f, 0.5f)), 0.0f, 1e-5f);
    // Higher up no part of the ramp reaches the box, though its bounds do.
    EXPECT_EQ(q.nearest_polygon({0.2f, 7, 0.5f}, half, AreaFilter{}), 0u);
}

// A square at height 0 whose detail surface rises to a peak of 6 in its middle. High over its
// edge the point under the centre (1.5) lies below either box; the slope reaches the wider box
// (the peak is inside it) but not the narrower one, though the polygon's bounds meet both.
TEST(NavmeshData, SlopedDetailSurfaceCountsOnlyWhereItEntersTheBox)
{
    const NavmeshData d = outline_navmesh({{{{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}}, 6.0f}});
    NavmeshQuery q;
    q.init(d);
    const glm::vec3 centre{0.5f, 9, 2};
    for (const glm::vec3 half : {glm::vec3(2, 4, 2), glm::vec3(1, 4, 2)}) {
        std::int32_t qmin[3], qmax[3];
        quantise_box(d, centre - half, centre + half, qmin, qmax);
        ASSERT_EQ(polygons_in_box(d, qmin, qmax), std::vector<std::int32_t>{0});
    }
    const NearestPolygon found = q.nearest_polygon_point(centre, {2, 4, 2}, AreaFilter{});
    EXPECT_EQ(found.ref, 1u);
    EXPECT_NEAR(glm::length(found.point - glm::vec3(0.5f, 1.5f, 2)), 0.0f, 1e-5f);
    EXPECT_EQ(q.nearest_polygon(centre, {1, 4, 2}, AreaFilter{}), 0u);
    // A path from that point starts on the surface below it.
    const std::vector<glm::vec3> path = find_navmesh_path(d, centre, {3.5f, 1.5f, 2}, default_area_filter());
    ASSERT_FALSE(path.empty());
    EXPECT_NEAR(path.front().y, 1.5f, 1e-5f);
}

// Polygons without detail triangles (hand-made data) are measured on their corners.
TEST(NavmeshData, PolygonWithoutDetailUsesItsCorners)
{
    const NavmeshData d = outline_navmesh({{{{0, 1, 0}, {0, 1, 2}, {2, 1, 2}, {2, 1, 0}}, std::nullopt}});
    const SurfacePoint over = closest_point_on_polygon(d, 0, {1, 3, 1});
    EXPECT_EQ(over.point, glm::vec3(1, 1, 1));
    EXPECT_FLOAT_EQ(over.distance_squared, 4.0f);
    const SurfacePoint beside = closest_point_on_polygon(d, 0, {3, 1, 1});
    EXPECT_EQ(beside.point, glm::vec3(2, 1, 1));
}

// The kept outline edges measure exactly as the corners do, on both turning senses.
TEST(NavmeshData, KeptOutlineMeasuresAsTheCorners)
{
    const NavmeshData kept = outline_navmesh(
        {{{{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}}, 1.0f}, {{{6, 0, 0}, {9, 0, 0}, {7, 0, 3}}, 0.0f}});
    ASSERT_EQ(kept.outline_edges.size(), kept.polygons.size() * std::size_t(max_navmesh_polygon_vertices));
    NavmeshData plain = kept;
    plain.outline_edges.clear();
    const glm::vec3 points[] = {{2, 0, 2}, {4, 0, 2},       {5, 0, 5},  {-1.5f, 3, 0.3f},
                                {7, 0, 1}, {8.9f, 0, 2.2f}, {12, 0, -3}};
    for (std::size_t polygon = 0; polygon < kept.polygons.size(); ++polygon)
        for (const glm::vec3& p : points)
            EXPECT_EQ(outline_gap_squared(kept, polygon, p), outline_gap_squared(plain, polygon, p))
                << polygon << " " << p.x << " " << p.z;
    EXPECT_EQ(outline_gap_squared(kept, 0, {2, 0, 2}), 0.0f);
    EXPECT_FLOAT_EQ(outline_gap_squared(kept, 0, {5, 0, 2}), 1.0f);
    EXPECT_FLOAT_EQ(outline_gap_squared(kept, 1, {7.5f, 0, -2}), 4.0f);
}

TEST(NavmeshData, ClosestPointOnTriangleRegions)
{
    const glm::vec3 a{0, 0, 0}, b{4, 0, 0}, c{0, 0, 4};
    const struct {
        glm::vec3 p, expected;
    } cases[] = {
        {{1, 5, 1}, {1, 0, 1}},   // over the face
        {{-2, 1, -3}, {0, 0, 0}}, // beyond corner a
        {{2, -1, -5}, {2, 0, 0}}, // beyond edge a-b
        {{3, 0, 3}, {2, 0, 2}},   // beyond edge b-c
        {{9, 0, -1}, {4, 0, 0}},  // beyond corner b
    };
    for (const auto& k : cases)
        EXPECT_EQ(closest_point_on_triangle(k.p, a, b, c), k.expected) << k.p.x << " " << k.p.z;
    // A degenerate triangle is its edges.
    EXPECT_EQ(closest_point_on_triangle({1, 1, 0}, a, b, {2, 0, 0}), glm::vec3(1, 0, 0));
}

TEST(NavmeshData, CentroidAndBounds)
{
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
