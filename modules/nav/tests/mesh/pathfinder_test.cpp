/*
 * Exercises the pathfinder from world-space triangles to world-space paths: deriving build
 * parameters, generating a navmesh, querying it and refusing bad input. Most tests lay out flat
 * squares with square(), call generate, and then look at the polygon count and at paths between
 * known points. World space has z up, while the navmesh works with y up, so the points given to
 * find_path are world points. A recurring rule is that a refused generate reports on stderr and
 * leaves the earlier navmesh in use, which is checked by repeating a query that worked before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "nav/navmesh/navmesh_pathfinder.hpp"

namespace nav {
namespace {

// Square of side s in the world x-y plane at height z, counter-clockwise seen from +z.
void square(std::vector<float>& v, std::vector<std::int32_t>& i, float x0, float y0, float x1, float y1, float z = 0,
            bool reversed = false)
{
    // Indices are offset by the vertices already present, so several squares can share one pair of
    // lists. Each square brings its own four vertices, even where it touches another.
    const std::int32_t b = std::int32_t(v.size() / 3);
    v.insert(v.end(), {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z});
    if (reversed)
        i.insert(i.end(), {b, b + 2, b + 1, b, b + 3, b + 2});
    else
        i.insert(i.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

// Zero means that nothing walkable was built. After a refused generate, an unchanged count is a
// sign that the earlier navmesh is still there.
std::size_t polygon_count(const NavmeshPathfinder& p) { return p.navmesh_data().polygons.size(); }

// Pins the defaults together with the derivation, so changing either one fails here.
TEST(NavmeshPathfinder, DerivedParametersOfTheDefaults)
{
    const NavmeshBuildParams p = derive_build_params(NavmeshSettings{});
    EXPECT_EQ(p.walkable_height, 10);
    EXPECT_EQ(p.walkable_climb, 4);
    EXPECT_EQ(p.walkable_radius, 2);
    EXPECT_EQ(p.min_region_area, 64);
    EXPECT_EQ(p.merge_region_area, 400);
    EXPECT_EQ(p.max_edge_len, 40);
    EXPECT_FLOAT_EQ(p.max_simplification_error, 1.3f);
    EXPECT_EQ(p.max_verts_per_poly, 6);
    EXPECT_FLOAT_EQ(p.detail_sample_dist, 1.8f);
    EXPECT_FLOAT_EQ(p.detail_sample_max_error, 0.2f);
    // The cosine of 45 degrees. SlopeLimit tries the same limit from both sides, at 40 and 50
    // degrees.
    EXPECT_NEAR(p.walkable_slope_cos, 0.7071f, 1e-4f);
    EXPECT_EQ(p.border_size, 0);
}

// Winding decides which way a triangle faces, and just the upward side can be walked on. The
// reversed square has the same corners, so the turning order alone makes its navmesh empty.
TEST(NavmeshPathfinder, CounterClockwiseSquareIsWalkableReversedIsNot)
{
    for (const bool reversed : {false, true}) {
        std::vector<float> v;
        std::vector<std::int32_t> i;
        square(v, i, 0, 0, 10, 10, 0, reversed);
        NavmeshPathfinder p;
        p.generate(v, i, NavmeshSettings{});
        if (reversed) {
            EXPECT_EQ(polygon_count(p), 0u);
            EXPECT_TRUE(p.find_path({3, 3, 0}, {7, 7, 0}).empty());
        } else {
            EXPECT_GE(polygon_count(p), 1u);
            // Without an area list the walkable triangles get area 63 and flags 1.
            for (const NavmeshPolygon& poly : p.navmesh_data().polygons) {
                EXPECT_EQ(poly.area, 63);
                EXPECT_EQ(poly.flags, 1);
            }
            std::vector<glm::vec3> lines;
            p.debug_lines(lines);
            EXPECT_FALSE(lines.empty());
            EXPECT_EQ(lines.size() % 6, 0u);
            for (const glm::vec3& l : lines)
                EXPECT_NEAR(l.z, 0.0f, 0.5f);
        }
    }
}

// A 12 by 12 square is hinged on the x axis and tilted. Its normal has the z part cos(a), about
// 0.77 at 40 degrees and 0.64 at 50, against the limit of 0.7071. The winding faces upwards in
// both cases, so the slope alone decides.
TEST(NavmeshPathfinder, SlopeLimit)
{
    struct Case {
        float degrees;
        bool walkable;
    };
    for (const Case c : {Case{40, true}, Case{50, false}}) {
        const float a = c.degrees * 3.14159265f / 180.0f;
        const float l = 12.0f;
        const std::vector<float> v = {
            0, 0, 0, l, 0, 0, l, l * std::cos(a), l * std::sin(a), 0, l * std::cos(a), l * std::sin(a)};
        const std::vector<std::int32_t> i = {0, 1, 2, 0, 2, 3};
        NavmeshPathfinder p;
        p.generate(v, i, NavmeshSettings{});
        EXPECT_EQ(polygon_count(p) > 0, c.walkable) << c.degrees;
    }
}

TEST(NavmeshPathfinder, AreasAndFlags)
{
    std::vector<float> v;
    std::vector<std::int32_t> i;
    square(v, i, 0, 0, 10, 10);
    // Maps an area to the flags of its polygons: with area 5 on both triangles, the polygons must
    // come out with flags 4.
    std::array<std::uint16_t, 64> table{};
    table[63] = 1;
    table[5] = 4;
    {
        NavmeshPathfinder p;
        p.generate(v, i, {5, 5}, table, NavmeshSettings{});
        ASSERT_GE(polygon_count(p), 1u);
        for (const NavmeshPolygon& poly : p.navmesh_data().polygons) {
            EXPECT_EQ(poly.area, 5);
            EXPECT_EQ(poly.flags, 4);
        }
        std::vector<glm::vec3> pts;
        std::vector<std::int32_t> idx;
        p.area_mesh(5, pts, idx);
        EXPECT_FALSE(idx.empty());
        // The indices must refer to the points returned with them, not to the vertices of the
        // whole navmesh.
        for (std::int32_t k : idx)
            EXPECT_LT(std::size_t(k), pts.size());
        std::vector<glm::vec3> none;
        std::vector<std::int32_t> none_idx;
        // Area 63 has an entry in the table but no triangle uses it, so its mesh is empty.
        p.area_mesh(63, none, none_idx);
        EXPECT_TRUE(none_idx.empty());
        // Only flag 4 is set: an include mask without it finds nothing.
        std::array<float, 64> costs;
        // Equal positive costs keep every area open, so the include mask alone decides: 4 & 1 is
        // zero and shuts the floor, 4 & 4 opens it.
        costs.fill(1.0f);
        EXPECT_TRUE(p.find_path_filtered({3, 3, 0}, {7, 7, 0}, costs, 1).empty());
        EXPECT_EQ(p.find_path_filtered({3, 3, 0}, {7, 7, 0}, costs, 4).size(), 2u);
    }
    {
        // An area list whose length is not the triangle count is refused, not silently dropped
        // (which would make every triangle walkable); the previous navmesh stays.
        std::vector<float> v3 = v;
        std::vector<std::int32_t> i3 = i;
        square(v3, i3, 20, 0, 30, 10);
        // Two squares give 12 indices; cutting them to 9 leaves three triangles, so lists of 2, 4
        // and 0 areas are all the wrong length. The empty list is refused as well and does not
        // stand for a default area.
        i3.resize(9);
        NavmeshPathfinder p;
        p.generate(v, i, {5, 5}, table, NavmeshSettings{});
        ASSERT_GE(polygon_count(p), 1u);
        const struct {
            std::vector<std::uint8_t> areas;
            const char* message;
        } wrong_lengths[] = {
            {{5, 5}, "[NavmeshPathfinder] Triangle area list holds 2 entries for 3 triangles.\n"},
            {{5, 5, 5, 5}, "[NavmeshPathfinder] Triangle area list holds 4 entries for 3 triangles.\n"},
            {{}, "[NavmeshPathfinder] Triangle area list holds 0 entries for 3 triangles.\n"},
        };
        for (const auto& c : wrong_lengths) {
            testing::internal::CaptureStderr();
            p.generate(v3, i3, c.areas, table, NavmeshSettings{});
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
            for (const NavmeshPolygon& poly : p.navmesh_data().polygons)
                EXPECT_EQ(poly.area, 5);
        }
    }
}

TEST(NavmeshPathfinder, PathInsideOnePolygonIsStartAndEnd)
{
    std::vector<float> v;
    std::vector<std::int32_t> i;
    square(v, i, 0, 0, 10, 10, 1.5f);
    NavmeshPathfinder p;
    p.generate(v, i, NavmeshSettings{});
    // The points checked below rely on there being one polygon: with no edge to cross, the path is
    // just its two ends.
    ASSERT_EQ(polygon_count(p), 1u);
    const auto path = p.find_path({3, 3, 1.5f}, {7, 6, 1.5f});
    ASSERT_EQ(path.size(), 2u);
    EXPECT_FLOAT_EQ(path[0].x, 3.0f);
    EXPECT_FLOAT_EQ(path[0].y, 3.0f);
    EXPECT_FLOAT_EQ(path[1].x, 7.0f);
    EXPECT_FLOAT_EQ(path[1].y, 6.0f);
    // Heights from the detail surface: one cell height above the floor.
    EXPECT_NEAR(path[0].z, 1.7f, 0.25f);
    EXPECT_NEAR(path[1].z, 1.7f, 0.25f);
    // More than four units above every polygon: no start polygon.
    EXPECT_TRUE(p.find_path({3, 3, 7.0f}, {7, 6, 1.5f}).empty());
}

TEST(NavmeshPathfinder, BentCorridorTurnsOnce)
{
    // An L of two strips: the path from one arm to the other bends at the inner corner.
    std::vector<float> v;
    std::vector<std::int32_t> i;
    // The strips meet in the square from (24, 0) to (30, 6), which puts the inner corner of the L
    // at (24, 6).
    square(v, i, 0, 0, 24, 6);
    square(v, i, 24, 0, 30, 6);
    square(v, i, 24, 6, 30, 30);
    NavmeshPathfinder p;
    p.generate(v, i, NavmeshSettings{});
    ASSERT_GE(polygon_count(p), 2u);
    const auto path = p.find_path({3, 3, 0}, {27, 27, 0});
    // Erosion cuts the inner corner with a short chamfer, so the path turns at one or both of its ends.
    ASSERT_GE(path.size(), 3u);
    ASSERT_LE(path.size(), 4u);
    // The height is taken from the path itself, so just x and y are compared here.
    EXPECT_EQ(path.front(), glm::vec3(3, 3, path.front().z));
    EXPECT_EQ(path.back(), glm::vec3(27, 27, path.back().z));
    for (std::size_t k = 1; k + 1 < path.size(); ++k) {
        // The expected turn is the inner corner (24, 6) moved 0.6 into the floor on both axes,
        // because the navmesh keeps a margin from the edges. The tolerance covers both ends of the
        // chamfer.
        EXPECT_NEAR(path[k].x, 24.6f, 0.7f);
        EXPECT_NEAR(path[k].y, 5.4f, 0.7f);
    }
}

TEST(NavmeshPathfinder, SecondGenerateReplacesGeometry)
{
    std::vector<float> v1, v2;
    std::vector<std::int32_t> i1, i2;
    square(v1, i1, 0, 0, 10, 10);
    square(v2, i2, 100, 100, 110, 110);
    NavmeshPathfinder p;
    p.generate(v1, i1, NavmeshSettings{});
    p.generate(v2, i2, NavmeshSettings{});
    // The first square is gone, so points that lay on it no longer have a polygon near them.
    EXPECT_TRUE(p.find_path({3, 3, 0}, {7, 7, 0}).empty());
    EXPECT_EQ(p.find_path({103, 103, 0}, {107, 107, 0}).size(), 2u);
    std::vector<glm::vec3> pts;
    std::vector<std::int32_t> idx;
    p.input_geometry(pts, idx);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[0], glm::vec3(100, 100, 0));
    EXPECT_EQ(idx, i2);
    // Appending offsets the new indices; rebuild covers both squares.
    p.append_geometry(v1, i1);
    p.input_geometry(pts, idx);
    // The same two lists are passed again, so 8 points and not 12 shows that input_geometry
    // replaces what they held.
    EXPECT_EQ(pts.size(), 8u);
    // The first index of the appended square was 0 and is now 4, after the four vertices already
    // stored.
    EXPECT_EQ(idx[6], 4);
    p.rebuild(NavmeshSettings{});
    EXPECT_EQ(p.find_path({3, 3, 0}, {7, 7, 0}).size(), 2u);
}

// One pathfinder is used for the whole test and each bad input is tried on it in turn, so the
// square built first has to survive all the refusals before the tower.
TEST(NavmeshPathfinder, BadInputKeepsThePreviousNavmesh)
{
    std::vector<float> v;
    std::vector<std::int32_t> i;
    square(v, i, 0, 0, 10, 10);
    NavmeshPathfinder p;
    p.generate(v, i, NavmeshSettings{});
    ASSERT_EQ(polygon_count(p), 1u);

    struct Case {
        std::vector<float> vertices;
        std::vector<std::int32_t> indices;
        NavmeshSettings settings;
        // The exact text expected on stderr. An empty string asks just for the common prefix, as
        // in the case of the zero cell size.
        std::string message;
    };
    NavmeshSettings zero_cell;
    zero_cell.cell_size = 0.0f;
    const Case cases[] = {
        {{}, {}, NavmeshSettings{}, "[NavmeshPathfinder] Empty geometry.\n"},
        {v, {0, 1, 4}, NavmeshSettings{}, "[NavmeshPathfinder] Index 4 at position 2 is outside the 4 vertices.\n"},
        {v, {0, -1, 2}, NavmeshSettings{}, "[NavmeshPathfinder] Index -1 at position 1 is outside the 4 vertices.\n"},
        {v, i, zero_cell, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        p.generate(c.vertices, c.indices, c.settings);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.message.empty())
            EXPECT_EQ(err.rfind("[NavmeshPathfinder] ", 0), 0u) << err;
        else
            EXPECT_EQ(err, c.message);
        EXPECT_EQ(polygon_count(p), 1u);
        std::vector<glm::vec3> lines;
        p.debug_lines(lines);
        // A refused generate leaves no debug lines, although the navmesh itself stays and still
        // answers the query below.
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(p.find_path({3, 3, 0}, {7, 7, 0}).size(), 2u);
    }
    // A grid wider than a 16-bit polygon vertex addresses: 70,000 columns at cell size 1.
    {
        std::vector<float> lv;
        std::vector<std::int32_t> li;
        // A 16-bit number ends at 65,535, so 70,000 columns cannot be addressed. The input is
        // still one plain square of two triangles, so it is the extent that gets refused and not
        // the amount of geometry.
        square(lv, li, 0, 0, 70000, 2);
        NavmeshSettings unit_cells;
        unit_cells.cell_size = 1.0f;
        testing::internal::CaptureStderr();
        p.generate(lv, li, unit_cells);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("[NavmeshPathfinder] cell_size 1 gives a grid of 70000 x 2 columns", 0), 0u) << err;
        EXPECT_NE(err.find("16-bit"), std::string::npos) << err;
        EXPECT_EQ(polygon_count(p), 1u);
        EXPECT_EQ(p.find_path({3, 3, 0}, {7, 7, 0}).size(), 2u);
    }
    // Triangle areas of 64 and above are refused too.
    std::array<std::uint16_t, 64> table{};
    testing::internal::CaptureStderr();
    // The table has entries 0 to 63, so 63 is the last valid area and 64 would read past its end.
    p.generate(v, i, {63, 64}, table, NavmeshSettings{});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("64"), std::string::npos);
    EXPECT_EQ(polygon_count(p), 1u);

    // A stage's broken limit is raised through the build, which leaves the navmesh as it was: 256
    // floors stacked 3 units apart put more floors in one column than the heightfield stage takes.
    std::vector<float> tower;
    std::vector<std::int32_t> tower_indices;
    for (int k = 0; k < 256; ++k)
        square(tower, tower_indices, 0, 0, 2, 2, 3.0f * float(k));
    // Two outcomes are accepted, an error or a build that clamps, and the flag picks which state
    // to check afterwards. An exception of a type other than std::runtime_error fails the test.
    bool raised = false;
    try {
        p.generate(tower, tower_indices, NavmeshSettings{});
    } catch (const std::runtime_error& e) {
        raised = true;
        EXPECT_EQ(std::string(e.what()).rfind("NavMesh: ", 0), 0u) << e.what();
    }
    if (raised) {
        // The error left the build without touching the navmesh.
        EXPECT_EQ(polygon_count(p), 1u);
        EXPECT_EQ(p.find_path({3, 3, 0}, {7, 7, 0}).size(), 2u);
    } else {
        // A stage that clamps instead: the tower replaced the square.
        EXPECT_TRUE(p.find_path({3, 3, 0}, {7, 7, 0}).empty());
    }
}

TEST(NavmeshPathfinder, EmptyPathfinderFindsNothing)
{
    NavmeshPathfinder p;
    EXPECT_TRUE(p.find_path({0, 0, 0}, {1, 1, 0}).empty());
    // Starts with one point in it, so an empty list afterwards shows that debug_lines clears its
    // output even when there is no navmesh.
    std::vector<glm::vec3> lines{glm::vec3(1)};
    p.debug_lines(lines);
    EXPECT_TRUE(lines.empty());
}

// World (x, y, z) becomes (x, z, -y), so the height moves to y. The minus sign makes this a
// rotation and not a mirroring, which keeps the winding of triangles. The whole numbers come back
// exactly, so the round trip can be compared without a tolerance.
TEST(NavmeshPathfinder, CoordinateMapping)
{
    const glm::vec3 w{1, 2, 3};
    EXPECT_EQ(to_navigation_space(w), glm::vec3(1, 3, -2));
    EXPECT_EQ(to_world_space(to_navigation_space(w)), w);
}

} // namespace
} // namespace nav
