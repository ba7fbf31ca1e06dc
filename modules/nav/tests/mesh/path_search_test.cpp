/*
 * Checks the corridor search, the straightening of a corridor into points, the height lookup and
 * the shared-edge lookup on small hand-made grids of unit squares. In most tests a grid is built,
 * corridor() finds the polygon chain between two points, and straight() turns that chain into path
 * points. Polygon refs are one-based and follow the order in which the cells are listed, so a test
 * can name a polygon by its place in the list; ref 0 names no polygon. The functions that take a
 * polygon index instead, such as surface_height, append_point and portal_edge, count from zero.
 * The tests share no state, each building its own navmesh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <utility>

#include "grid_navmesh.hpp"
#include "nav/navmesh/path_search.hpp"

namespace nav {
namespace {

using test::GridCell;

// Runs polygon_path with a buffer of capacity refs and returns just the refs written. An empty
// result means the search reported failure, and in that case the helper also checks that the count
// was set to zero.
std::vector<PolygonRef> corridor(const NavmeshData& d, PolygonRef from, PolygonRef to, const glm::vec3& a,
                                 const glm::vec3& b, const AreaFilter& f = AreaFilter{}, int capacity = 256)
{
    std::vector<PolygonRef> out(static_cast<std::size_t>(capacity));
    // Starts at -1 so that a search which fails without writing the count is caught by the check
    // for zero below.
    std::int32_t n = -1;
    if (!polygon_path(&d, from, to, a, b, f, out.data(), n, capacity)) {
        EXPECT_EQ(n, 0);
        return {};
    }
    out.resize(std::size_t(n));
    return out;
}

// Turns a corridor into path points through straight_path. Capacity counts points, not floats, so
// the buffer holds three floats for each. A reported failure and a path of no points both come
// back empty.
std::vector<glm::vec3> straight(const NavmeshData& d, const glm::vec3& a, const glm::vec3& b,
                                const std::vector<PolygonRef>& c, int capacity = 256,
                                PathEnds ends = PathEnds::lift_to_surface)
{
    std::vector<float> pts(std::size_t(capacity) * 3);
    std::int32_t n = 0;
    if (!straight_path(&d, a, b, c.data(), std::int32_t(c.size()), pts.data(), n, capacity, ends))
        return {};
    std::vector<glm::vec3> out;
    for (int i = 0; i < n; ++i)
        out.emplace_back(pts[i * 3u], pts[i * 3u + 1], pts[i * 3u + 2]);
    return out;
}

TEST(PathSearch, OnePolygonGivesTwoPoints)
{
    const NavmeshData d = test::grid_navmesh({{0, 0}});
    const glm::vec3 a{0.2f, 0, 0.3f}, b{0.8f, 0, 0.7f};
    const auto c = corridor(d, 1, 1, a, b);
    ASSERT_EQ(c, std::vector<PolygonRef>{1});
    const auto p = straight(d, a, b, c);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], a);
    EXPECT_EQ(p[1], b);
}

TEST(PathSearch, StraightThroughSharedEdgeGivesTwoPoints)
{
    const NavmeshData d = test::grid_navmesh({{0, 0}, {1, 0}});
    const glm::vec3 a{0.2f, 0, 0.5f}, b{1.8f, 0, 0.5f};
    const auto c = corridor(d, 1, 2, a, b);
    ASSERT_EQ(c, (std::vector<PolygonRef>{1, 2}));
    const auto p = straight(d, a, b, c);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], a);
    EXPECT_EQ(p[1], b);
}

// In the first L the line from (0.5, 0.5) to (2.5, 2.5) would leave the cells over the missing
// square (1, 1), so the path has to touch (2, 1), the corner where cells (1, 0) and (2, 1) meet.
// The mirrored case makes the same turn to the other side, so both sides of the funnel are
// exercised.
TEST(PathSearch, BentCorridorTurnsAtTheInnerCorner)
{
    struct Case {
        std::vector<GridCell> cells;
        glm::vec3 a, b, corner;
    };
    const Case cases[] = {
        // L turning towards +z, and its mirror towards -z.
        {{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}, {0.5f, 0, 0.5f}, {2.5f, 0, 2.5f}, {2, 0, 1}},
        {{{0, 0}, {1, 0}, {2, 0}, {2, -1}, {2, -2}}, {0.5f, 0, 0.5f}, {2.5f, 0, -1.5f}, {2, 0, 0}},
    };
    for (const Case& k : cases) {
        const NavmeshData d = test::grid_navmesh(k.cells);
        NavmeshQuery q;
        q.init(d);
        // Both points are cell centres, half a unit from the nearest border, so a box of 0.1
        // reaches just the cell that holds the point.
        const PolygonRef from = q.nearest_polygon(k.a, {0.1f, 1, 0.1f}, AreaFilter{});
        const PolygonRef to = q.nearest_polygon(k.b, {0.1f, 1, 0.1f}, AreaFilter{});
        const auto c = corridor(d, from, to, k.a, k.b);
        ASSERT_EQ(c.size(), 5u);
        const auto p = straight(d, k.a, k.b, c);
        ASSERT_EQ(p.size(), 3u);
        EXPECT_EQ(p[0], k.a);
        EXPECT_EQ(p[1], k.corner);
        EXPECT_EQ(p[2], k.b);
    }
}

// Two bends in a row: both inner corners stay on the path, the end does not cut across the second.
TEST(PathSearch, EveryCornerBeforeTheEndIsKept)
{
    // The corridor turns towards +z at cell (2, 0) and back towards +x at cell (2, 2), so the two
    // inner corners lie on opposite sides: (2, 1) first, then (3, 2).
    const NavmeshData d = test::grid_navmesh({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {3, 2}, {4, 2}});
    const glm::vec3 a{0.5f, 0, 0.5f}, b{4.5f, 0, 2.5f};
    NavmeshQuery q;
    q.init(d);
    const auto c = corridor(d, q.nearest_polygon(a, {0.1f, 1, 0.1f}, AreaFilter{}),
                            q.nearest_polygon(b, {0.1f, 1, 0.1f}, AreaFilter{}), a, b);
    ASSERT_EQ(c.size(), 7u);
    const auto p = straight(d, a, b, c);
    EXPECT_EQ(p, (std::vector<glm::vec3>{a, {2, 0, 1}, {3, 0, 2}, b}));
}

TEST(PathSearch, FilteredPolygonBlocksTheOnlyConnection)
{
    // The third value of a cell is its flags. The middle cell has flags 2, and 2 & 1 is zero, so a
    // mask of 1 shuts it and cuts the row in two. The default filter lets the same search through
    // all three cells.
    const NavmeshData d = test::grid_navmesh({{0, 0}, {1, 0, 2}, {2, 0}});
    AreaFilter f;
    f.include_mask = 1;
    EXPECT_TRUE(corridor(d, 1, 3, {0.5f, 0, 0.5f}, {2.5f, 0, 0.5f}, f).empty());
    EXPECT_EQ(corridor(d, 1, 3, {0.5f, 0, 0.5f}, {2.5f, 0, 0.5f}).size(), 3u);
}

TEST(PathSearch, ExpensiveAreaIsAvoided)
{
    // A ring around a hole: the short way crosses area 5, the long way area 63.
    std::vector<GridCell> cells;
    // This loop adds the rows z = 0 and z = 4 in alternation, and the next one adds the sides.
    // Refs therefore do not follow the ring, which is why the end polygons are looked up by
    // position.
    for (int x = 0; x < 3; ++x) {
        cells.push_back({x, 0, 1, std::uint8_t(x == 1 ? 5 : 63)});
        cells.push_back({x, 4});
    }
    for (int z = 1; z < 4; ++z) {
        cells.push_back({0, z});
        cells.push_back({2, z});
    }
    const NavmeshData d = test::grid_navmesh(cells);
    NavmeshQuery q;
    q.init(d);
    const glm::vec3 a{0.5f, 0, 0.5f}, b{2.5f, 0, 0.5f};
    const PolygonRef from = q.nearest_polygon(a, {0.1f, 1, 0.1f}, AreaFilter{});
    const PolygonRef to = q.nearest_polygon(b, {0.1f, 1, 0.1f}, AreaFilter{});
    // The ring has 12 cells. The short way is the three cells of row z = 0; the long way is all
    // the others except (1, 0), which makes 11.
    EXPECT_EQ(corridor(d, from, to, a, b).size(), 3u);
    AreaFilter f;
    f.area_costs[5] = 100.0f;
    EXPECT_EQ(corridor(d, from, to, a, b, f).size(), 11u);
    // An area without a positive, finite cost is not entered at all: zero, below zero and NaN
    // would let costs fall along a cycle, infinity would make every sum equal.
    for (const float closed : {0.0f, -1.0f, -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // The filter is reused, so each pass overwrites the cost of area 5 left by the one before.
        f.area_costs[5] = closed;
        EXPECT_EQ(corridor(d, from, to, a, b, f).size(), 11u) << closed;
    }
}

TEST(PathSearch, WideGridCorridorIsTheCheapest)
{
    // 40 x 40 cells of four area costs: the search front outgrows any small open list, and the
    // corridor must cost what a plain search over the grid finds (entering a cell costs its area's
    // cost, the centroids being one apart).
    constexpr int side = 40;
    const float costs[4] = {1.0f, 2.0f, 3.5f, 7.0f};
    auto area_of = [](int x, int z) { return std::uint8_t((x * 7 + z * 13 + (x * z) % 5) % 4); };
    std::vector<GridCell> cells;
    // Cells are added with z running fastest, so cell (x, z) has ref x * side + z + 1. The
    // decoding of the corridor further down relies on this order.
    for (int x = 0; x < side; ++x)
        for (int z = 0; z < side; ++z)
            cells.push_back({x, z, 1, area_of(x, z)});
    const NavmeshData d = test::grid_navmesh(cells);
    AreaFilter f;
    std::copy(std::begin(costs), std::end(costs), f.area_costs.begin());
    auto cell_cost = [&](int x, int z) { return double(costs[area_of(x, z)]); };

    // The reference answer: the cost of the cheapest way from cell (0, 0) to each cell, lowered in
    // repeated sweeps until one sweep changes nothing. That ends because all four costs are
    // positive. The start cell costs nothing, as it is not entered.
    std::vector<double> best(side * side, std::numeric_limits<double>::infinity());
    best[0] = 0.0;
    for (bool changed = true; changed;) {
        changed = false;
        for (int x = 0; x < side; ++x)
            for (int z = 0; z < side; ++z)
                for (const auto& [nx, nz] : {std::pair{x - 1, z}, {x + 1, z}, {x, z - 1}, {x, z + 1}}) {
                    if (nx < 0 || nz < 0 || nx >= side || nz >= side)
                        continue;
                    const double via = best[x * side + z] + cell_cost(nx, nz);
                    if (via < best[nx * side + nz]) {
                        best[nx * side + nz] = via;
                        changed = true;
                    }
                }
    }
    const PolygonRef end = side * side;
    const auto c = corridor(d, 1, end, {0.5f, 0, 0.5f}, {side - 0.5f, 0, side - 0.5f}, f);
    // From (0, 0) to (39, 39) takes at least 39 + 39 = 78 steps, hence 79 cells. A detour round
    // expensive cells may make the corridor longer.
    ASSERT_GE(c.size(), 2u * side - 1);
    EXPECT_EQ(c.front(), 1u);
    EXPECT_EQ(c.back(), end);
    double total = 0.0;
    // Undoes the ref numbering, for example ref 42 is 41 / 40 = 1 and 41 % 40 = 1, cell (1, 1).
    // Each step must go to a side neighbour, and the sum starts at the second cell to match best.
    for (std::size_t i = 1; i < c.size(); ++i) {
        const int x = int(c[i] - 1) / side, z = int(c[i] - 1) % side;
        const int px = int(c[i - 1] - 1) / side, pz = int(c[i - 1] - 1) % side;
        ASSERT_EQ(std::abs(x - px) + std::abs(z - pz), 1) << "corridor step " << i;
        total += cell_cost(x, z);
    }
    // The corridor itself need not match a particular one, since several may tie; the cost must.
    // Costs are multiples of 0.5, so the tolerance cannot hide a dearer corridor.
    EXPECT_NEAR(total, best.back(), 1e-3);
}

TEST(PathSearch, LongCorridorIsCutAndStillEndsAtTheEnd)
{
    std::vector<GridCell> cells;
    for (int x = 0; x < 300; ++x)
        cells.push_back({x, 0});
    const NavmeshData d = test::grid_navmesh(cells);
    const glm::vec3 a{0.5f, 0, 0.5f}, b{299.5f, 0, 0.5f};
    const auto c = corridor(d, 1, 300, a, b);
    // The row needs 300 refs but the buffer takes 256. The search still reports success and keeps
    // the part nearest the start, so the last ref is 256 and not the goal's 300.
    ASSERT_EQ(c.size(), 256u);
    EXPECT_EQ(c.front(), 1u);
    EXPECT_EQ(c.back(), 256u);
    const auto p = straight(d, a, b, c);
    ASSERT_GE(p.size(), 2u);
    // The end point lies at x = 299.5, well past the last corridor cell, and is still written
    // unchanged as the last point.
    EXPECT_EQ(p.back(), b);
    // A full output drops what follows, the end point included.
    const auto few = straight(d, a, b, c, 1);
    ASSERT_EQ(few.size(), 1u);
    EXPECT_EQ(few[0], a);
}

TEST(PathSearch, KeptQueryInfoGivesTheSameSearch)
{
    // An L of uneven cells: the kept centroids, bounds and steps must answer as the computed ones.
    std::vector<GridCell> cells;
    for (int x = 0; x < 6; ++x)
        cells.push_back({x, 0, 1, std::uint8_t(x % 2 ? 5 : 63)});
    for (int z = 1; z < 6; ++z)
        cells.push_back({5, z});
    // Both meshes come from the same cells and differ just in the stored query info, so any
    // difference in the answers below comes from it.
    const NavmeshData plain = test::grid_navmesh(cells, 0.0f, true);
    NavmeshData kept = plain;
    build_query_info(kept);
    ASSERT_EQ(kept.query_info.size(), kept.polygons.size());
    AreaFilter f;
    f.area_costs[5] = 3.0f;
    const glm::vec3 a{0.3f, 0.2f, 0.6f}, b{5.4f, 0.9f, 5.7f};
    NavmeshQuery qp, qk;
    qp.init(plain);
    qk.init(kept);
    // The box spans several cells around each point, so the lookup has to compare distances, and
    // both queries must settle on the same polygon.
    const PolygonRef from = qp.nearest_polygon(a, {2, 4, 2}, f), to = qp.nearest_polygon(b, {2, 4, 2}, f);
    ASSERT_NE(from, 0u);
    EXPECT_EQ(qk.nearest_polygon(a, {2, 4, 2}, f), from);
    EXPECT_EQ(qk.nearest_polygon(b, {2, 4, 2}, f), to);
    const auto c = corridor(plain, from, to, a, b, f);
    // The cells form a single chain of 6 + 5, so the corridor has to hold all 11 of them whatever
    // the costs are.
    ASSERT_EQ(c.size(), 11u);
    EXPECT_EQ(corridor(kept, from, to, a, b, f), c);
    EXPECT_EQ(straight(kept, a, b, c), straight(plain, a, b, c));
}

TEST(PathSearch, NoCorridorBetweenSeparateIslands)
{
    const NavmeshData d = test::grid_navmesh({{0, 0}, {5, 0}});
    EXPECT_TRUE(corridor(d, 1, 2, {0.5f, 0, 0.5f}, {5.5f, 0, 0.5f}).empty());
    // Ref 0 stands for no polygon, the answer of a lookup that found nothing, and must fail
    // cleanly instead of being used as an index.
    EXPECT_TRUE(corridor(d, 0, 2, {0.5f, 0, 0.5f}, {5.5f, 0, 0.5f}).empty());
}

TEST(PathSearch, HeightsComeFromTheDetailSurface)
{
    const NavmeshData d = test::grid_navmesh({{0, 0}, {1, 0}}, 2.0f, true);
    // Corner 2 of each square, (x + 1, z + 1), is raised by one.
    const auto h = surface_height(d, 0, {0.5f, 0, 0.5f});
    ASSERT_TRUE(h.has_value());
    // The point is halfway along the diagonal from corner 0 at height 2 to corner 2 at height 3,
    // which gives 2.5.
    EXPECT_NEAR(*h, 2.5f, 1e-5f);
    EXPECT_NEAR(*surface_height(d, 0, {1.0f, 0, 1.0f}), 3.0f, 1e-5f);
    EXPECT_FALSE(surface_height(d, 0, {5.0f, 0, 5.0f}).has_value());
    // Outside every detail triangle the point keeps its own height.
    float out[3];
    std::int32_t n = 0;
    ASSERT_TRUE(append_point(d, 0, {7.0f, 9.0f, 7.0f}, out, n, 1));
    EXPECT_EQ(out[1], 9.0f);
    // The earlier call filled the single place, so this one must report that there is no room.
    EXPECT_FALSE(append_point(d, 0, {0.5f, 9.0f, 0.5f}, out, n, 1));
    const auto p = straight(d, {0.5f, 0, 0.5f}, {1.5f, 0, 0.5f}, {1, 2});
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0].y, 2.5f, 1e-5f);
    EXPECT_NEAR(p[1].y, 2.5f, 1e-5f);
}

TEST(PathSearch, EndsAlreadyOnTheSurfaceKeepTheirHeights)
{
    // Bent corridor (0,0) -> (1,0) -> (1,1) turning at (1, 1): the corner takes its height from
    // the detail surface either way; the ends keep theirs only when they are said to lie on it.
    const NavmeshData d = test::grid_navmesh({{0, 0}, {1, 0}, {1, 1}}, 2.0f, true);
    // The line from a to b reaches x = 1 at z = 1.3, past the shared edge that ends at z = 1, so
    // the path bends there. Heights 7 and 8 are far above a surface that spans 2 to 3, which shows
    // at once whether an end was lifted.
    const glm::vec3 a{0.2f, 7.0f, 0.8f}, b{1.8f, 8.0f, 1.8f};
    const auto lifted = straight(d, a, b, {1, 2, 3});
    ASSERT_EQ(lifted.size(), 3u);
    // The corridor refs 1 and 3 are the polygon indices 0 and 2 here.
    EXPECT_EQ(lifted[0], glm::vec3(a.x, *surface_height(d, 0, a), a.z));
    EXPECT_EQ(lifted[2], glm::vec3(b.x, *surface_height(d, 2, b), b.z));
    EXPECT_EQ(lifted[1].x, 1.0f);
    EXPECT_EQ(lifted[1].z, 1.0f);
    EXPECT_EQ(straight(d, a, b, {1, 2, 3}, 256, PathEnds::on_surface), (std::vector<glm::vec3>{a, lifted[1], b}));
    // With room for one point only the start is written.
    EXPECT_EQ(straight(d, a, b, {1, 2, 3}, 1, PathEnds::on_surface), std::vector<glm::vec3>{a});
    // One polygon: both ends as given.
    EXPECT_EQ(straight(d, a, {0.7f, 5.0f, 0.1f}, {1}, 256, PathEnds::on_surface),
              (std::vector<glm::vec3>{a, {0.7f, 5.0f, 0.1f}}));
}

TEST(PathSearch, DegenerateDetailTriangleIsPassedOver)
{
    NavmeshData d = test::grid_navmesh({{0, 0}}, 0.0f, true);
    // Put a zero-area triangle first; the second triangle answers.
    d.detail_triangles = {0, 0, 0, 0, 0, 2, 3, 0};
    // Each triangle takes four entries, so the list above holds two, and the polygon's triangle
    // count has to agree with it. In the triangle of corners 0, 2 and 3 the height equals z, so z
    // = 0.25 gives 0.25.
    d.detail_meshes[3] = 2;
    EXPECT_NEAR(*surface_height(d, 0, {0.75f, 0, 0.25f}), 0.25f, 1e-5f);
}

// The first argument after the mesh is a polygon index and the next a ref, so 0 and 2 name the two
// neighbouring cells. Their shared edge is x = 1, returned in the first polygon's corner order. A
// ref that is not a neighbour gives nothing.
TEST(PathSearch, PortalEdge)
{
    const NavmeshData d = test::grid_navmesh({{0, 0}, {1, 0}});
    const auto e = portal_edge(d, 0, 2);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->first, glm::vec3(1, 0, 1));
    EXPECT_EQ(e->second, glm::vec3(1, 0, 0));
    EXPECT_FALSE(portal_edge(d, 0, 7).has_value());
}

} // namespace
} // namespace nav
