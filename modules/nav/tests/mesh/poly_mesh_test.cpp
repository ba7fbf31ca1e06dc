/*
 * Checks how integer contour outlines become a mesh of convex polygons: triangulation, merging,
 * vertex removal and neighbour links. Many tests send small hand-made contours through
 * build_poly_mesh and pass the result to expect_valid, which holds the structural rules. Others
 * call one stage directly on hand-written polygon rows, so a rule can be tried alone. A row has
 * the corner slots first and then as many neighbour slots, one per edge. Outlines must turn so
 * that their signed x/z area is negative.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>

#include "nav/stages/contours.hpp"
#include "nav/stages/poly_mesh.hpp"

namespace nav {
namespace {

constexpr std::uint16_t null_index = PolyMesh::null_index;

// Vertices are x, height, z and flags, in cells. Their order sets the turning sense: (0, 0), (0,
// 10), (10, 10) in x/z is the accepted one.
Contour make_contour(std::initializer_list<ContourVertex> vertices, std::uint16_t region = 1, std::uint8_t area = 63)
{
    Contour c;
    c.vertices = vertices;
    c.region = region;
    c.area = area;
    return c;
}

ContourSet make_set(std::vector<Contour> contours)
{
    ContourSet cs;
    cs.cell_size = 0.5f;
    cs.cell_height = 0.25f;
    cs.max_error = 1.3f;
    cs.bounds_max[0] = cs.bounds_max[1] = cs.bounds_max[2] = 10.0f;
    cs.contours = std::move(contours);
    return cs;
}

// Twice the signed x/z area, negative in the contour turning sense: (0, 0), (0, 10), (10, 10)
// gives 0 * 10 - 10 * 10 = -100. Products are taken in 64 bits because 60,000 squared overflows a
// 32-bit int.
std::int64_t area(const PolyMesh& m, std::uint16_t a, std::uint16_t b, std::uint16_t c)
{
    const std::uint16_t* va = &m.vertices[a * 3u];
    const std::uint16_t* vb = &m.vertices[b * 3u];
    const std::uint16_t* vc = &m.vertices[c * 3u];
    return std::int64_t(vb[0] - va[0]) * (vc[2] - va[2]) - std::int64_t(vc[0] - va[0]) * (vb[2] - va[2]);
}

// Convex, turning the contour way, 3..N used slots first, indices in range, neighbours symmetric.
void expect_valid(const PolyMesh& m)
{
    // Edge j runs from corner j to the next, and its neighbour sits corner_slots further on in the
    // row. A failing ASSERT leaves this helper but not the calling test.
    const int corner_slots = m.max_vertices_per_polygon;
    for (int i = 0; i < m.polygon_count; ++i) {
        const std::uint16_t* p = m.polygon(i);
        const int n = count_polygon_vertices(m.corners(i));
        ASSERT_GE(n, 3);
        for (int j = n; j < corner_slots; ++j)
            EXPECT_EQ(p[j], null_index);
        for (int j = 0; j < n; ++j) {
            ASSERT_LT(p[j], m.vertex_count);
            // Zero is accepted, so three corners on a straight line pass.
            EXPECT_LE(area(m, p[j], p[(j + 1) % n], p[(j + 2) % n]), 0) << "polygon " << i;
            const std::uint16_t nb = p[corner_slots + j];
            if (nb == null_index)
                continue;
            ASSERT_LT(nb, m.polygon_count);
            const std::uint16_t* q = m.polygon(nb);
            const int qn = count_polygon_vertices(m.corners(nb));
            bool back = false;
            // Polygons with the same turning sense run along a common edge in opposite directions,
            // so the neighbour's edge must have its two ends swapped as well as point back to i.
            for (int k = 0; k < qn; ++k)
                if (q[corner_slots + k] == i && q[k] == p[(j + 1) % n] && q[(k + 1) % qn] == p[j])
                    back = true;
            EXPECT_TRUE(back) << "polygon " << i << " edge " << j;
        }
    }
}

TEST(PolyMesh, EmptyContourSetGivesEmptyMesh)
{
    const PolyMesh m = build_poly_mesh(make_set({}), 6);
    EXPECT_EQ(m.vertex_count, 0);
    EXPECT_EQ(m.polygon_count, 0);
    EXPECT_EQ(m.max_polygons, 0);
    EXPECT_TRUE(m.flags.empty());
}

TEST(PolyMesh, ShortContoursContributeNothing)
{
    const PolyMesh m = build_poly_mesh(make_set({make_contour({{0, 0, 0, 0}, {0, 0, 5, 0}})}), 6);
    EXPECT_EQ(m.vertex_count, 0);
    EXPECT_EQ(m.polygon_count, 0);
    EXPECT_EQ(m.max_polygons, 0);
}

TEST(PolyMesh, SquareIsTwoTrianglesOrOneQuad)
{
    struct Case {
        int corner_slots;
        int polygons;
        int corners;
    };
    // max_polygons counts triangles before merging, 4 - 2 = 2 for the three slot counts alike.
    // Joining them takes 3 + 3 - 2 = 4 corners, which 3 slots cannot hold.
    for (const Case c : {Case{3, 2, 3}, Case{4, 1, 4}, Case{6, 1, 4}}) {
        const ContourSet cs =
            make_set({make_contour({{0, 2, 0, 0}, {0, 2, 10, 0}, {10, 2, 10, 0}, {10, 2, 0, 0}}, 7, 5)});
        const PolyMesh m = build_poly_mesh(cs, c.corner_slots);
        ASSERT_EQ(m.polygon_count, c.polygons) << c.corner_slots;
        EXPECT_EQ(m.vertex_count, 4);
        EXPECT_EQ(m.max_polygons, 2);
        EXPECT_EQ(count_polygon_vertices(m.corners(0)), c.corners);
        EXPECT_EQ(m.regions[0], 7);
        EXPECT_EQ(m.areas[0], 5);
        // Flags follow the final polygon count, not max_polygons.
        ASSERT_EQ(m.flags.size(), std::size_t(c.polygons));
        EXPECT_EQ(m.flags[0], 0);
        EXPECT_FLOAT_EQ(m.cell_size, 0.5f);
        EXPECT_FLOAT_EQ(m.max_edge_error, 1.3f);
        expect_valid(m);
        if (c.corner_slots == 3) {
            // The two triangles of the square are each other's neighbours.
            int links = 0;
            for (int k = 0; k < 3; ++k)
                links += m.polygon(0)[3 + k] == 1;
            EXPECT_EQ(links, 1);
        }
    }
}

TEST(PolyMesh, ConcaveOutlineBecomesConvexPolygons)
{
    // An L shape: no single convex polygon covers it.
    const ContourSet cs = make_set(
        {make_contour({{0, 0, 0, 0}, {0, 0, 20, 0}, {10, 0, 20, 0}, {10, 0, 10, 0}, {20, 0, 10, 0}, {20, 0, 0, 0}})});
    // The outline's 6 corners would fit in one row, so it is convexity, not space, that stops the
    // merging of its 4 triangles at two polygons.
    const PolyMesh m = build_poly_mesh(cs, 6);
    EXPECT_EQ(m.polygon_count, 2);
    expect_valid(m);
}

TEST(PolyMesh, WeldsVerticesWithinTwoHeightSteps)
{
    struct Case {
        int second_height;
        int vertices;
    };
    // The first contour has this corner at height 5. At 7 the gap is 2 and both shared corners
    // weld: 4 + 4 - 2 = 6 vertices. At 8 the gap is 3, so one stays double and 7 remain.
    for (const Case c : {Case{7, 6}, Case{8, 7}}) {
        // Two squares side by side; the shared corner (10, 0) of the second contour is c.second_height high.
        const ContourSet cs = make_set({
            make_contour({{0, 5, 0, 0}, {0, 5, 10, 0}, {10, 5, 10, 0}, {10, 5, 0, 0}}, 1),
            make_contour({{10, 5, 0, 0}, {10, 5, 10, 0}, {20, 5, 10, 0}, {20, 5, 0, 0}}, 2),
        });
        ContourSet changed = cs;
        changed.contours[1].vertices[0].y = c.second_height;
        const PolyMesh m = build_poly_mesh(changed, 6);
        EXPECT_EQ(m.vertex_count, c.vertices) << c.second_height;
        EXPECT_EQ(m.vertices[3 * 3 + 1], 5); // the welded vertex keeps the first height
        expect_valid(m);
    }
}

TEST(PolyMesh, NeighboursAcrossContours)
{
    const ContourSet cs = make_set({
        make_contour({{0, 5, 0, 0}, {0, 5, 10, 0}, {10, 5, 10, 0}, {10, 5, 0, 0}}, 1),
        make_contour({{10, 5, 0, 0}, {10, 5, 10, 0}, {20, 5, 10, 0}, {20, 5, 0, 0}}, 2),
    });
    const PolyMesh m = build_poly_mesh(cs, 6);
    // The union would be convex and fit in 4 + 4 - 2 = 6 slots, yet each contour keeps its own
    // polygon. Links can still cross between them because both squares refer to the same welded
    // vertices.
    ASSERT_EQ(m.polygon_count, 2);
    expect_valid(m);
    int links = 0;
    for (int k = 0; k < 6; ++k)
        links += m.polygon(0)[6 + k] == 1;
    EXPECT_EQ(links, 1);
}

TEST(PolyMesh, BorderVertexOnStraightEdgeIsRemoved)
{
    // The mid point of the bottom edge is a border vertex that adds nothing to the outline.
    const ContourSet cs = make_set(
        {make_contour({{0, 0, 0, 0}, {0, 0, 10, 0}, {10, 0, 10, 0}, {10, 0, 0, 0}, {5, 0, 0, contour_border_vertex}})});
    const PolyMesh m = build_poly_mesh(cs, 6);
    EXPECT_EQ(m.vertex_count, 4);
    ASSERT_GE(m.polygon_count, 1);
    for (int i = 0; i < m.vertex_count; ++i)
        EXPECT_FALSE(m.vertices[i * 3u] == 5 && m.vertices[i * 3u + 2] == 0);
    expect_valid(m);
}

TEST(PolyMesh, HoleAcrossTwoRegionsGetsRegionZero)
{
    // The border vertex in the middle of the edge that two regions share is removed; the hole
    // spans both regions, so polygons re-made across them belong to no single region.
    const ContourSet cs = make_set({
        make_contour({{0, 0, 0, 0}, {0, 0, 10, 0}, {10, 0, 10, 0}, {10, 0, 5, contour_border_vertex}, {10, 0, 0, 0}},
                     1),
        make_contour({{10, 0, 0, 0}, {10, 0, 5, contour_border_vertex}, {10, 0, 10, 0}, {20, 0, 10, 0}, {20, 0, 0, 0}},
                     2),
    });
    const PolyMesh m = build_poly_mesh(cs, 6);
    // The contours bring 5 + 5 corners, 3 of them shared, so there are 7 vertices before (10, 5)
    // is removed.
    EXPECT_EQ(m.vertex_count, 6);
    expect_valid(m);
    bool mixed = false;
    for (int i = 0; i < m.polygon_count; ++i)
        mixed |= m.regions[std::size_t(i)] == 0;
    EXPECT_TRUE(mixed);
}

TEST(PolyMesh, BorderVertexWithFewRemainingEdgesStays)
{
    // A lone triangle: removing a corner would leave one edge.
    const ContourSet cs = make_set({make_contour({{0, 0, 0, contour_border_vertex}, {0, 0, 10, 0}, {10, 0, 0, 0}})});
    const PolyMesh m = build_poly_mesh(cs, 6);
    EXPECT_EQ(m.vertex_count, 3);
    EXPECT_EQ(m.polygon_count, 1);
    EXPECT_FALSE(can_remove_vertex(m, 0));
}

TEST(PolyMesh, VertexWithManyOpenEdgesStays)
{
    // Three triangles that meet only at vertex 0: six open edges around it.
    PolyMesh m;
    m.max_vertices_per_polygon = 3;
    m.vertex_count = 7;
    m.vertices = {10, 0, 10, 0, 0, 10, 0, 0, 20, 20, 0, 20, 20, 0, 10, 20, 0, 0, 10, 0, 0};
    m.polygons = {0,          1,          2, null_index, null_index, null_index, 0,          3,         4, null_index,
                  null_index, null_index, 0, 5,          6,          null_index, null_index, null_index};
    m.polygon_count = 3;
    // Each triangle would leave one far edge, three in total, which is enough. The refusal comes
    // from 0-1, 2-0, 0-3, 4-0, 0-5 and 6-0: each is used by one triangle, so the triangles do not
    // form one connected fan.
    EXPECT_FALSE(can_remove_vertex(m, 0));
    // Two triangles sharing the edge 0-2 around vertex 0 leave two open edges: removable.
    m.polygons = {0, 1, 2, null_index, null_index, null_index, 0, 2, 3, null_index, null_index, null_index};
    m.polygon_count = 2;
    m.polygons.resize(12);
    EXPECT_FALSE(can_remove_vertex(m, 0)); // only two remaining edges
    m.polygons = {0,          1,          2, null_index, null_index, null_index, 0,          2,         3, null_index,
                  null_index, null_index, 0, 3,          4,          null_index, null_index, null_index};
    m.polygon_count = 3;
    // The third triangle adds the far edge 3-4 to 1-2 and 2-3, giving three, while just 0-1 and
    // 4-0 are open.
    EXPECT_TRUE(can_remove_vertex(m, 0));
}

TEST(PolyMesh, SameDirectionEdgesAreNotLinked)
{
    PolyMesh m;
    m.max_vertices_per_polygon = 3;
    m.vertex_count = 4;
    m.vertices = {0, 0, 0, 0, 0, 10, 10, 0, 10, 10, 0, 0};
    // Both triangles run 2 -> 0 along their shared edge.
    m.polygons = {0, 1, 2, null_index, null_index, null_index, 2, 0, 3, null_index, null_index, null_index};
    m.polygon_count = 2;
    // Edges are matched by direction: a link needs one polygon to go from 2 to 0 and the other
    // from 0 to 2.
    build_adjacency(m);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(m.polygon(0)[3 + k], null_index);
        EXPECT_EQ(m.polygon(1)[3 + k], null_index);
    }
    // Reversed winding of the second links them.
    m.polygons = {0, 1, 2, null_index, null_index, null_index, 0, 2, 3, null_index, null_index, null_index};
    build_adjacency(m);
    EXPECT_EQ(m.polygon(0)[3 + 2], 1);
    EXPECT_EQ(m.polygon(1)[3 + 0], 0);
}

TEST(PolyMesh, MergeValueIsTheSharedEdgeLength)
{
    const std::uint16_t verts[] = {0, 0, 0, 0, 0, 10, 10, 0, 10, 10, 0, 0};
    const std::uint16_t a[] = {0, 1, 2, null_index, null_index, null_index};
    const std::uint16_t b[] = {2, 3, 0, null_index, null_index, null_index};
    // The diagonal is edge 2 in both: a runs it from 2 to 0, b from 0 to 2. Its squared length is
    // 10 * 10 + 10 * 10 = 200.
    const std::optional<PolygonJoin> join = poly_merge_value(a, b, verts);
    ASSERT_TRUE(join.has_value());
    EXPECT_EQ(join->length_sq, 200);
    EXPECT_EQ(join->edge_a, 2);
    EXPECT_EQ(join->edge_b, 2);
    std::uint16_t merged[6] = {0, 1, 2, null_index, null_index, null_index};
    // The union replaces the first row. Reading each triangle from the corner after its shared
    // edge gives 0, 1 and then 2, 3.
    merge_polygons(merged, b, *join);
    EXPECT_EQ(count_polygon_vertices(merged), 4);
    const std::uint16_t expected[6] = {0, 1, 2, 3, null_index, null_index};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(merged[k], expected[k]) << k;
    // Too many corners for N = 3.
    EXPECT_FALSE(poly_merge_value(std::span(a).first(3), std::span(b).first(3), verts).has_value());
    // No shared edge.
    const std::uint16_t c[] = {1, 3, null_index, null_index, null_index, null_index};
    EXPECT_FALSE(poly_merge_value(a, c, verts).has_value());
    // Edges and turns of a grid 60,000 cells wide are measured without overflow.
    const std::uint16_t wide_verts[] = {0, 0, 0, 0, 0, 60000, 60000, 0, 60000, 60000, 0, 0};
    const std::optional<PolygonJoin> wide = poly_merge_value(a, b, wide_verts);
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(wide->length_sq, 2 * std::int64_t(60000) * 60000);
    // A union that would turn inwards at a shared corner (a dart) is refused.
    const std::uint16_t dart_verts[] = {0, 0, 0, 0, 0, 10, 10, 0, 10, 20, 0, 12};
    // Corners 1, 2, 3 lie at (0, 10), (10, 10), (20, 12), with signed area 10 * 2 - 20 * 0 = 20.
    // The positive sign marks an inward bend at corner 2, though both triangles turn correctly.
    EXPECT_FALSE(poly_merge_value(a, b, dart_verts).has_value());
}

TEST(PolyMesh, EarClippingOfConvexAndConcaveOutlines)
{
    // A fully cut outline of n corners gives n - 2 triangles: 4 for six, 3 for five. Two points
    // count as complete because no work is left.
    struct Case {
        std::vector<ContourVertex> outline;
        std::size_t triangles;
        bool complete;
    };
    const Case cases[] = {
        // A convex hexagon in the contour turning sense.
        {{{0, 0, 0, 0}, {0, 0, 10, 0}, {5, 0, 15, 0}, {10, 0, 10, 0}, {10, 0, 0, 0}, {5, 0, -5, 0}}, 4, true},
        // An L shape.
        {{{0, 0, 0, 0}, {0, 0, 20, 0}, {10, 0, 20, 0}, {10, 0, 10, 0}, {20, 0, 10, 0}, {20, 0, 0, 0}}, 4, true},
        // A convex outline 60,000 cells across: squared diagonal lengths need 64 bits.
        {{{0, 0, 0, 0}, {0, 0, 60000, 0}, {60000, 0, 60000, 0}, {60000, 0, 0, 0}, {30000, 0, -100, 0}}, 3, true},
        // Two points: nothing to cut.
        {{{0, 0, 0, 0}, {0, 0, 10, 0}}, 0, true},
        // Outlines turning the other way have no ear: ear clipping stops and keeps what it cut.
        {{{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 0, 10, 0}, {0, 0, 10, 0}}, 0, false},
        {{{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 0, 10, 0}, {5, 0, 5, 0}, {0, 0, 10, 0}}, 1, false},
    };
    // The last outline turns the wrong way but has a dent at (5, 5), where the turn is right. The
    // ear (10, 10), (5, 5), (0, 10) is cut; the square left over has none, so clipping stops at 1
    // triangle.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        const OutlineTriangulation t = triangulate_contour(c.outline);
        EXPECT_EQ(t.complete, c.complete) << k;
        EXPECT_EQ(t.triangles.size(), c.triangles) << k;
        for (const std::array<std::int32_t, 3>& tri : t.triangles)
            for (const std::int32_t corner : tri) {
                EXPECT_GE(corner, 0);
                EXPECT_LT(corner, std::int32_t(c.outline.size()));
            }
    }
}

TEST(PolyMesh, AdjacencyOfLargeMeshes)
{
    // 2700 separate 24-gons: over 100,000 edges, more than 16-bit edge records can number.
    std::vector<Contour> contours;
    for (int k = 0; k < 2700; ++k) {
        Contour c;
        c.region = 1;
        c.area = 63;
        // Centres are 50 apart and the radius is 20, so a gap of 10 prevents welding. The offset
        // of 25 keeps coordinates positive, as mesh vertices are unsigned.
        const int cx = (k % 60) * 50 + 25, cz = (k / 60) * 50 + 25;
        for (int i = 0; i < 24; ++i) {
            // The minus sign makes the outline turn the contour way.
            const double a = -2.0 * 3.14159265358979 * i / 24.0;
            c.vertices.push_back(
                {cx + int(std::lround(20 * std::cos(a))), 0, cz + int(std::lround(20 * std::sin(a))), 0});
        }
        contours.push_back(std::move(c));
    }
    const PolyMesh m = build_poly_mesh(make_set(std::move(contours)), 3);
    // Each 24-gon gives 22 triangles, which 3 slots keep from merging. The 59,400 polygons still
    // have 16-bit numbers, while 24 outer and 21 inner edges per outline make 121,500.
    ASSERT_EQ(m.polygon_count, 2700 * 22);
    expect_valid(m);
    int links = 0;
    for (int i = 0; i < m.polygon_count; ++i)
        for (int k = 0; k < 3; ++k)
            links += m.polygon(i)[3 + k] != null_index;
    // The 21 inner edges are seen from both sides.
    EXPECT_EQ(links, 2700 * 2 * 21);
}

TEST(PolyMesh, VertexLimit)
{
    // Separate triangles give exactly the requested total of contour vertices.
    auto contours_with = [](int total) {
        std::vector<Contour> cs;
        int made = 0, k = 0;
        while (made < total) {
            // For 65533 this makes 21,843 triangles with 65,529 vertices, then one four-corner
            // shape for the last 4.
            const int n = (total - made == 4) ? 4 : 3;
            // Shapes are 2 cells wide at a pitch of 3, so no corners coincide and welding cannot
            // lower the vertex count.
            const int x = (k % 200) * 3, z = (k / 200) * 3;
            if (n == 3)
                cs.push_back(make_contour({{x, 0, z, 0}, {x, 0, z + 2, 0}, {x + 2, 0, z, 0}}));
            else
                cs.push_back(make_contour({{x, 0, z, 0}, {x, 0, z + 2, 0}, {x + 2, 0, z + 2, 0}, {x + 2, 0, z, 0}}));
            made += n;
            ++k;
        }
        return make_set(std::move(cs));
    };
    EXPECT_NO_THROW({
        const PolyMesh m = build_poly_mesh(contours_with(65533), 6);
        EXPECT_EQ(m.vertex_count, 65533);
    });
    try {
        build_poly_mesh(contours_with(65534), 6);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "NavMesh: build_poly_mesh too many vertices");
    }
}

} // namespace
} // namespace nav
