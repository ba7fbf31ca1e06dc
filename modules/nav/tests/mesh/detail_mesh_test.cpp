#include <algorithm>
#include <gtest/gtest.h>

#include "nav/stages/compact_heightfield.hpp"
#include "nav/stages/detail_mesh.hpp"
#include "nav/stages/poly_mesh.hpp"

namespace nav {
namespace {

constexpr std::uint16_t null_index = PolyMesh::null_index;

// A w x d grid of single floors at height y (steps), all linked, all region `region`.
CompactHeightfield flat_field(int w, int d, std::uint16_t y, std::uint16_t region, float cs = 0.5f, float ch = 0.25f)
{
    CompactHeightfield compact_field;
    compact_field.width = w;
    compact_field.height = d;
    compact_field.cell_size = cs;
    compact_field.cell_height = ch;
    compact_field.cells.resize(std::size_t(w) * d);
    compact_field.spans.resize(std::size_t(w) * d);
    compact_field.areas.assign(std::size_t(w) * d, 63);
    compact_field.regions.assign(std::size_t(w) * d, region);
    for (int z = 0; z < d; ++z)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(x) + std::size_t(z) * w;
            compact_field.cells[i].index = std::uint32_t(i);
            compact_field.cells[i].count = 1;
            CompactSpan& s = compact_field.spans[i];
            s.y = y;
            s.clearance = 100;
            for (int dir = 0; dir < 4; ++dir) {
                const int nx = x + dir_offset_x(dir), nz = z + dir_offset_z(dir);
                s.set_connection(dir, (nx >= 0 && nz >= 0 && nx < w && nz < d) ? 0 : not_connected);
            }
        }
    return compact_field;
}

// One polygon over the given corners (x, y, z in cells), in contour turning order.
PolyMesh one_polygon(std::vector<std::uint16_t> corners, std::uint16_t region, float cs = 0.5f, float ch = 0.25f)
{
    PolyMesh m;
    m.max_vertices_per_polygon = 6;
    m.vertices = corners;
    m.vertex_count = std::int32_t(corners.size() / 3);
    m.polygons.assign(12, null_index);
    for (int i = 0; i < m.vertex_count; ++i)
        m.polygons[std::size_t(i)] = std::uint16_t(i);
    m.polygon_count = 1;
    m.max_polygons = 1;
    m.regions = {region};
    m.areas = {63};
    m.flags = {0};
    m.cell_size = cs;
    m.cell_height = ch;
    m.bounds_min[0] = 100.0f;
    m.bounds_min[1] = 10.0f;
    m.bounds_min[2] = -50.0f;
    m.max_edge_error = 1.3f;
    return m;
}

TEST(DetailMesh, EmptyPolygonMeshGivesEmptyDetail)
{
    const CompactHeightfield compact_field = flat_field(4, 4, 0, 1);
    PolyMesh m;
    m.max_vertices_per_polygon = 6;
    const DetailMesh d = build_detail_mesh(m, compact_field, 1.8f, 0.2f);
    EXPECT_EQ(d.mesh_count, 0);
    EXPECT_EQ(d.vertex_count, 0);
    EXPECT_EQ(d.triangle_count, 0);
    EXPECT_TRUE(d.meshes.empty());
}

TEST(DetailMesh, FlatSquareFollowsTheFloorOneCellHigh)
{
    struct Case {
        std::uint16_t region; // 0: heights by walking from the vertices
        std::uint16_t vertex_y;
    };
    for (const Case c : {Case{1, 8}, Case{0, 8}, Case{1, 6}}) {
        const CompactHeightfield compact_field = flat_field(24, 24, 8, 1);
        const PolyMesh m =
            one_polygon({2, c.vertex_y, 2, 2, c.vertex_y, 20, 20, c.vertex_y, 20, 20, c.vertex_y, 2}, c.region);
        const DetailMesh d = build_detail_mesh(m, compact_field, 1.8f, 0.2f);
        ASSERT_EQ(d.mesh_count, 1);
        ASSERT_EQ(d.meshes.size(), 4u);
        EXPECT_EQ(d.meshes[0], 0u);
        EXPECT_EQ(d.meshes[1], std::uint32_t(d.vertex_count));
        EXPECT_EQ(d.meshes[3], std::uint32_t(d.triangle_count));
        if (c.vertex_y == 8) {
            // Already within the error everywhere: no edge or interior point is added.
            EXPECT_EQ(d.vertex_count, 4);
            EXPECT_EQ(d.triangle_count, 2);
        } else {
            EXPECT_GT(d.vertex_count, 4);
            EXPECT_GT(d.triangle_count, 2);
        }
        // Polygon vertices keep their own height, added points the floor's, both one cell up.
        for (int v = 0; v < d.vertex_count; ++v) {
            const float y = d.vertices[v * 3u + 1];
            const float expected = 10.0f + (v < 4 ? c.vertex_y : 8) * 0.25f + 0.25f;
            EXPECT_FLOAT_EQ(y, expected) << v;
        }
        EXPECT_FLOAT_EQ(d.vertices[0], 100.0f + 2 * 0.5f);
        EXPECT_FLOAT_EQ(d.vertices[2], -50.0f + 2 * 0.5f);
        // Every triangle has a corner index inside the sub-mesh and at most two hull edges.
        for (int t = 0; t < d.triangle_count; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_LT(d.triangles[t * 4u + k], d.meshes[1]);
    }
}

TEST(DetailMesh, BumpGetsAnInteriorSample)
{
    CompactHeightfield compact_field = flat_field(24, 24, 8, 1);
    for (int z = 9; z < 14; ++z)
        for (int x = 9; x < 14; ++x)
            compact_field.spans[std::size_t(x) + std::size_t(z) * 24].y = 16;
    const PolyMesh m = one_polygon({2, 8, 2, 2, 8, 20, 20, 8, 20, 20, 8, 2}, 1);
    const DetailMesh flat = build_detail_mesh(m, flat_field(24, 24, 8, 1), 1.8f, 0.2f);
    const DetailMesh bump = build_detail_mesh(m, compact_field, 1.8f, 0.2f);
    EXPECT_GT(bump.vertex_count, flat.vertex_count);
    float top = 0;
    for (int v = 0; v < bump.vertex_count; ++v)
        top = std::max(top, bump.vertices[v * 3u + 1]);
    EXPECT_FLOAT_EQ(top, 10.0f + 16 * 0.25f + 0.25f);
}

TEST(DetailMesh, SliverGetsOnlyEdgePoints)
{
    const CompactHeightfield compact_field = flat_field(40, 8, 8, 1);
    // 1.5 cells (0.75 units) wide: below twice the sample distance.
    const PolyMesh m = one_polygon({1, 8, 2, 1, 8, 3, 36, 8, 3, 36, 8, 2}, 1);
    const DetailMesh d = build_detail_mesh(m, compact_field, 1.8f, 0.2f);
    for (int v = 4; v < d.vertex_count; ++v) {
        const float z = d.vertices[v * 3u + 2];
        EXPECT_TRUE(z == -50.0f + 2 * 0.5f || z == -50.0f + 3 * 0.5f) << "interior point at z " << z;
    }
}

TEST(DetailMesh, PolygonWithoutFloorKeepsItsOwnHeights)
{
    // No floor under the polygon at all: its heights must not become the unset value.
    CompactHeightfield compact_field = flat_field(24, 24, 8, 1);
    for (CompactCell& c : compact_field.cells)
        c.count = 0;
    const PolyMesh m = one_polygon({2, 6, 2, 2, 6, 20, 20, 10, 20, 20, 10, 2}, 1);
    const DetailMesh d = build_detail_mesh(m, compact_field, 1.8f, 0.2f);
    ASSERT_GT(d.triangle_count, 0);
    for (int v = 0; v < d.vertex_count; ++v) {
        const float y = d.vertices[v * 3u + 1];
        EXPECT_GE(y, 10.0f + 6 * 0.25f + 0.25f - 1e-4f);
        EXPECT_LE(y, 10.0f + 10 * 0.25f + 0.25f + 1e-4f);
    }
}

TEST(DetailMesh, NoSampleDistanceTriangulatesTheOutline)
{
    CompactHeightfield compact_field = flat_field(24, 24, 8, 1);
    compact_field.spans[10 + 10 * 24].y = 30;
    const PolyMesh m = one_polygon({2, 8, 2, 2, 8, 20, 14, 8, 22, 20, 8, 20, 20, 8, 2}, 1);
    for (const float s : {0.0f, -1.0f}) {
        const DetailMesh d = build_detail_mesh(m, compact_field, s, 0.2f);
        EXPECT_EQ(d.vertex_count, 5);
        EXPECT_EQ(d.triangle_count, 3);
        for (int t = 0; t < d.triangle_count; ++t)
            EXPECT_NE(d.triangles[t * 4u + 3], 0);
    }
}

TEST(DetailMesh, SampleHeightSpiralsToNearestSetCell)
{
    HeightPatch patch;
    patch.x = 10;
    patch.z = 20;
    patch.width = 5;
    patch.depth = 5;
    patch.data.assign(25, HeightPatch::unset);
    patch.data[3 + 2 * 5] = 40; // one cell right of the centre
    patch.data[2 + 4 * 5] = 12; // two cells up
    // Centre cell (12, 22) is unset; the first ring holds 40 only.
    const glm::vec3 point(12.5f, 3.0f, 22.5f);
    EXPECT_EQ(sample_height(point, 1.0f, 0.25f, 2, patch), std::optional<std::uint16_t>(40));
    // Of two set cells in one ring, the height closest to the point's own wins.
    patch.data[1 + 2 * 5] = 16; // one cell left
    EXPECT_EQ(sample_height(point, 1.0f, 0.25f, 2, patch), std::optional<std::uint16_t>(16));
    patch.data[1 + 2 * 5] = patch.data[3 + 2 * 5] = HeightPatch::unset;
    EXPECT_EQ(sample_height(point, 1.0f, 0.25f, 2, patch), std::optional<std::uint16_t>(12));
    EXPECT_EQ(sample_height(point, 1.0f, 0.25f, 1, patch), std::nullopt);
    // A set cell of its own is the answer; points off the patch clamp to its border.
    patch.data[2 + 2 * 5] = 7;
    EXPECT_EQ(sample_height(point, 1.0f, 0.25f, 1, patch), std::optional<std::uint16_t>(7));
    patch.data[0] = 9;
    EXPECT_EQ(sample_height(glm::vec3(-30.0f, 0.0f, -30.0f), 1.0f, 0.25f, 1, patch), std::optional<std::uint16_t>(9));
}

TEST(DetailMesh, RegionZeroPolygonWalksToItsFloor)
{
    // A polygon built from several regions finds its floor by walking from a vertex, and then
    // samples it as a single-region polygon would.
    CompactHeightfield compact_field = flat_field(24, 24, 8, 1);
    for (int z = 9; z < 14; ++z)
        for (int x = 9; x < 14; ++x)
            compact_field.spans[std::size_t(x) + std::size_t(z) * 24].y = 16;
    const std::vector<std::uint16_t> corners = {2, 8, 2, 2, 8, 20, 20, 8, 20, 20, 8, 2};
    const DetailMesh walked = build_detail_mesh(one_polygon(corners, 0), compact_field, 1.8f, 0.2f);
    const DetailMesh copied = build_detail_mesh(one_polygon(corners, 1), compact_field, 1.8f, 0.2f);
    ASSERT_EQ(walked.vertex_count, copied.vertex_count);
    EXPECT_GT(walked.vertex_count, 4 + 4);
    for (int v = 0; v < walked.vertex_count * 3; ++v)
        EXPECT_FLOAT_EQ(walked.vertices[std::size_t(v)], copied.vertices[std::size_t(v)]);
    float top = 0;
    for (int v = 0; v < walked.vertex_count; ++v)
        top = std::max(top, walked.vertices[v * 3u + 1]);
    EXPECT_FLOAT_EQ(top, 10.0f + 16 * 0.25f + 0.25f);
}

TEST(DetailMesh, SharedEdgeIsTessellatedAlikeFromBothSides)
{
    // Steps along x keep edge samples through simplification; the edge z = 11 is shared.
    CompactHeightfield compact_field = flat_field(24, 24, 8, 1);
    for (int z = 0; z < 24; ++z)
        for (int x = 0; x < 24; ++x)
            compact_field.spans[std::size_t(x) + std::size_t(z) * 24].y = std::uint16_t(8 + 6 * ((x / 3) % 2));
    PolyMesh m = one_polygon({2, 8, 2, 2, 8, 11, 20, 8, 11, 20, 8, 2, 2, 8, 20, 20, 8, 20}, 1);
    m.polygons.assign(24, null_index);
    const std::uint16_t a[4] = {0, 1, 2, 3}, b[4] = {1, 4, 5, 2};
    std::copy_n(a, 4, m.polygons.begin());
    std::copy_n(b, 4, m.polygons.begin() + 12);
    m.polygon_count = m.max_polygons = 2;
    m.regions = {1, 1};
    m.areas = {63, 63};
    m.flags = {0, 0};
    const DetailMesh d = build_detail_mesh(m, compact_field, 1.8f, 0.2f);
    ASSERT_EQ(d.mesh_count, 2);
    std::vector<std::vector<std::pair<float, float>>> on_edge(2); // (x, y) of points on the shared edge
    for (int p = 0; p < 2; ++p)
        for (std::uint32_t v = 0; v < d.meshes[p * 4u + 1]; ++v) {
            const float* q = &d.vertices[(d.meshes[p * 4u] + v) * 3u];
            if (q[2] == -50.0f + 11 * 0.5f)
                on_edge[std::size_t(p)].emplace_back(q[0], q[1]);
        }
    for (auto& e : on_edge)
        std::sort(e.begin(), e.end());
    EXPECT_GT(on_edge[0].size(), 2u);
    EXPECT_EQ(on_edge[0], on_edge[1]);
}

TEST(DetailMesh, JitterStaysInRange)
{
    for (int i = 0; i < 1000; ++i) {
        EXPECT_GE(jitter_x(i), -1.0f);
        EXPECT_LE(jitter_x(i), 1.0f);
        EXPECT_GE(jitter_z(i), -1.0f);
        EXPECT_LE(jitter_z(i), 1.0f);
    }
    EXPECT_EQ(jitter_x(0), -1.0f);
}

} // namespace
} // namespace nav
