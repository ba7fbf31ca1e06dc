/*
 * Checks how triangles become a grid of free voxels and how that grid answers queries. A
 * VolumeAgent validates its input, voxelizes it and erodes the free space by the agent's radius;
 * the outcome is read from its log line on stderr and from the grid it holds. Input that is
 * refused must leave the earlier grid in place. The remaining tests cover the voxel codes, the
 * size limits, the lookup of a voxel from a point and the line lists for drawing.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nav/build/heightfield.hpp"
#include "nav/voxel/voxel_agent.hpp"
#include "nav/voxel/voxel_grid.hpp"
#include "voxel_test_grids.hpp"

namespace nav {
namespace {

// A flat 10 x 10 square at z = 0, as two triangles over four shared vertices.
const std::vector<float> square_vertices = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0};
const std::vector<std::int32_t> square_indices = {0, 1, 2, 0, 2, 3};

std::string build_and_capture(VolumeAgent& agent, const std::vector<float>& v, const std::vector<std::int32_t>& i,
                              const VolumeSettings& s)
{
    // Capturing has to start before the build and end before the next capture, since GoogleTest
    // allows only one at a time.
    testing::internal::CaptureStderr();
    agent.build(v, i, s);
    return testing::internal::GetCapturedStderr();
}

TEST(VoxelCode, InterleavesAndRoundTrips)
{
    // The bits of x, y and z take turns, with x lowest. So x = 3, binary 11, lands on bits 0 and 3
    // and gives 9; (1, 1, 0) gives 3 and sorts before (2, 0, 0) with 8.
    EXPECT_EQ(voxel_code(1, 0, 0), 1u);
    EXPECT_EQ(voxel_code(0, 1, 0), 2u);
    EXPECT_EQ(voxel_code(0, 0, 1), 4u);
    EXPECT_EQ(voxel_code(3, 0, 0), 0b1001u);
    const int top = int(max_voxel_axis - 1);
    // Each axis has 21 bits, so the largest corner fills 63 bits and the top bit of the code stays
    // clear.
    EXPECT_EQ(voxel_code(top, top, top), (std::uint64_t(1) << 63) - 1);
    for (const glm::ivec3 v : {glm::ivec3(0), glm::ivec3(5, 17, 3), glm::ivec3(top, 0, 12345), glm::ivec3(top)})
        EXPECT_EQ(voxel_from_code(voxel_code(v)), v);
    // Ascending codes follow Z-order, not rows.
    EXPECT_LT(voxel_code(1, 1, 0), voxel_code(2, 0, 0));
}

TEST(VoxelGridBuild, FlatSquareGivesErodedSlab)
{
    VolumeAgent agent;
    const std::string log = build_and_capture(agent, square_vertices, square_indices, VolumeSettings{0.5f, 0.5f, 0.4f});
    // 10 / 0.5 gives 20 voxels per side. The 0.4 radius rounds up to one voxel, which removes the
    // outer layer and the layer next to the solid one: 18 x 18 x 6 = 1944.
    EXPECT_EQ(log, "[VolumeAgent] Built grid: 20 x 20 x 9, 1944 free voxels.\n");
    const VoxelGrid& g = agent.grid();
    ASSERT_EQ(g.free_codes.size(), 1944u);
    EXPECT_TRUE(std::is_sorted(g.free_codes.begin(), g.free_codes.end()));
    // The grid keeps free space both as a mask and as a sorted code list; counting the mask shows
    // that the two agree.
    std::size_t mask_count = 0;
    for (int z = 0; z < g.size_z; ++z)
        for (int y = 0; y < g.size_y; ++y)
            for (int x = 0; x < g.size_x; ++x) {
                const bool expected = x >= 1 && x <= 18 && y >= 1 && y <= 18 && z >= 2 && z <= 7;
                EXPECT_EQ(g.is_free(x, y, z), expected) << x << " " << y << " " << z;
                mask_count += g.is_free(x, y, z);
            }
    EXPECT_EQ(mask_count, g.free_codes.size());
    EXPECT_EQ(g.origin, glm::vec3(0.0f));
}

TEST(VoxelGridBuild, ZeroRadiusKeepsFaceVoxels)
{
    VolumeAgent agent;
    build_and_capture(agent, square_vertices, square_indices, VolumeSettings{0.5f, 0.5f, 0.0f});
    const VoxelGrid& g = agent.grid();
    // With no erosion, voxels on the outer faces stay free, which leaves 3200.
    EXPECT_EQ(g.free_codes.size(), std::size_t(20 * 20 * 8)); // everything above the solid layer z = 0
    EXPECT_TRUE(g.is_free(0, 0, 1));
    EXPECT_TRUE(g.is_free(19, 19, 8));
    EXPECT_FALSE(g.is_free(5, 5, 0));
}

TEST(VoxelGridBuild, SpansPastTheSixtyFourthAreFreeOnlyWithoutErosion)
{
    // The heightfield has y up, so its 200 steps of height become the z axis of the voxel grid.
    GridBox box;
    box.min = glm::vec3(0.0f);
    box.max = glm::vec3(3.0f, 200.0f, 3.0f);
    Heightfield hf(box, 1.0f, 1.0f);
    ASSERT_EQ(hf.width, 3);
    // 70 one-step spans in the middle column at heights 0, 2, 4, ...
    for (int k = 0; k < 70; ++k)
        hf.add_span(1, 1, std::uint16_t(2 * k), std::uint16_t(2 * k + 1), 63, 0);
    const VoxelGrid open = build_voxel_grid(hf, 1.0f, 0);
    // Height 126 belongs to the 64th span, the last one still treated as solid.
    EXPECT_FALSE(open.is_free(1, 1, 2 * 63));
    EXPECT_TRUE(open.is_free(1, 1, 2 * 64)); // inside the 65th span
    EXPECT_TRUE(open.is_free(1, 1, 2 * 64 + 1));
    const VoxelGrid eroded = build_voxel_grid(hf, 1.0f, 1);
    // Span 65 at height 128 has only gaps within one voxel of it: it is dropped as solid itself.
    for (int z = 1; z <= 139; ++z)
        EXPECT_FALSE(eroded.is_free(1, 1, z)) << z;
    // The top span fills height 138, so 141 is beyond the reach of a one-voxel erosion.
    EXPECT_TRUE(eroded.is_free(1, 1, 141));
}

TEST(VoxelGridBuild, EmptyGeometryKeepsThePreviousGrid)
{
    VolumeAgent agent;
    EXPECT_EQ(build_and_capture(agent, {}, {}, VolumeSettings{}), "[VolumeAgent] Empty geometry.\n");
    EXPECT_TRUE(agent.grid().empty());
    build_and_capture(agent, square_vertices, square_indices, VolumeSettings{});
    const std::size_t built = agent.grid().free_codes.size();
    ASSERT_GT(built, 0u);
    // Vertices without indices count as empty too, and the earlier grid survives.
    EXPECT_EQ(build_and_capture(agent, square_vertices, {}, VolumeSettings{}), "[VolumeAgent] Empty geometry.\n");
    EXPECT_EQ(agent.grid().free_codes.size(), built);
}

TEST(VoxelGridBuild, AppendedTrianglesReferToTheirOwnVertices)
{
    VolumeAgent agent;
    agent.append_geometry({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    agent.append_geometry({5, 5, 5, 6, 5, 5, 5, 6, 5}, {0, 1, 2});
    // The second batch is shifted by the three vertices already held, so its 0, 1, 2 become 3, 4,
    // 5.
    EXPECT_EQ(agent.indices(), (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(agent.vertices().size(), 18u);
}

// One input that must be refused; the name only labels failures.
struct RefusedBuild {
    const char* name;
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    VolumeSettings settings;
};

TEST(VoxelGridBuild, RefusesUnusableInputAndKeepsThePreviousGrid)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // A long thin strip: one axis past the code range while the voxel total stays small.
    const std::vector<float> strip = {0, 0, 0, 3.0e6f, 0, 0, 3.0e6f, 0.1f, 0};
    // Each row breaks one rule. The voxel cap row asks for 10 / 0.001 = 10000 columns per side,
    // the height row for 100 / 0.001 = 100000 steps, and index 4 is the first one past the
    // square's four vertices.
    const std::vector<RefusedBuild> cases = {
        {"zero cell size", square_vertices, square_indices, {0.0f, 0.5f, 0.4f}},
        {"negative cell size", square_vertices, square_indices, {-0.5f, 0.5f, 0.4f}},
        {"nan cell size", square_vertices, square_indices, {nan, 0.5f, 0.4f}},
        {"infinite cell height", square_vertices, square_indices, {0.5f, inf, 0.4f}},
        {"zero cell height", square_vertices, square_indices, {0.5f, 0.0f, 0.4f}},
        {"negative radius", square_vertices, square_indices, {0.5f, 0.5f, -1.0f}},
        {"nan radius", square_vertices, square_indices, {0.5f, 0.5f, nan}},
        {"grid past the voxel cap", square_vertices, square_indices, {0.001f, 0.001f, 0.0f}},
        {"axis past the code range", strip, {0, 1, 2}, {1.0f, 1.0f, 0.0f}},
        {"too many height steps", {0, 0, 0, 1, 0, 0, 0, 1, 100}, {0, 1, 2}, {1.0f, 0.001f, 0.0f}},
        {"index outside the vertices", square_vertices, {0, 1, 4}, VolumeSettings{}},
        {"negative index", square_vertices, {0, -1, 2}, VolumeSettings{}},
        {"non-finite vertex", {0, 0, 0, inf, 0, 0, 0, 1, 0}, {0, 1, 2}, VolumeSettings{}},
    };
    for (const RefusedBuild& c : cases) {
        VolumeAgent agent;
        // A good build comes first, so that there is a grid to lose.
        build_and_capture(agent, square_vertices, square_indices, VolumeSettings{});
        const std::size_t before = agent.grid().free_codes.size();
        const std::string log = build_and_capture(agent, c.vertices, c.indices, c.settings);
        // rfind with position 0 tests for a prefix: the log must begin with the tag, whatever the
        // reason that follows.
        EXPECT_EQ(log.rfind("[VolumeAgent] ", 0), 0u) << c.name << ": " << log;
        EXPECT_EQ(log.find("Built grid"), std::string::npos) << c.name;
        EXPECT_EQ(log.back(), '\n') << c.name;
        EXPECT_EQ(agent.grid().free_codes.size(), before) << c.name;
        // Still the 20 columns of the first build, so the dimensions were not overwritten either.
        EXPECT_EQ(agent.grid().size_x, 20) << c.name;
    }
}

TEST(VoxelGridBuild, LimitsAreCheckedBeforeAnythingIsAllocated)
{
    // The triangle spans x by y at height 0, so the two arguments set the grid's sides directly.
    const auto check = [](float x, float y, const VolumeSettings& s) {
        return check_volume_build({0, 0, 0, x, 0, 0, x, y, 0}, {0, 1, 2}, s);
    };
    // 4096 x 1024 x 4 voxels is exactly the cap; one more row is past it.
    EXPECT_EQ(check(4095.6f, 1023.6f, {1.0f, 1.5f, 0.0f}), "");
    // 1024.6 rounds to 1025 rows, and 4096 x 1025 x 4 = 16793600 is above the cap of 16777216.
    EXPECT_NE(check(4095.6f, 1024.6f, {1.0f, 1.5f, 0.0f}), "");
    // The last axis length below 2^21 is fine; 2^21 would alias codes.
    EXPECT_EQ(check(2097151.0f, 0.0f, {1.0f, 1.0f, 0.0f}), "");
    // 2097152 is 2^21. A y extent of 0 gives no rows and so no voxels in total, which leaves the
    // axis limit as the only one that can apply here.
    EXPECT_NE(check(2097152.0f, 0.0f, {1.0f, 1.0f, 0.0f}), "");
    EXPECT_EQ(check_volume_build({}, {}, VolumeSettings{}), "");
}

TEST(VoxelGridBuild, ThinGeometryGivesAnEmptyGrid)
{
    VolumeAgent agent;
    // 0.2 / 0.5 = 0.4 rounds to 0 columns. The build still succeeds, and the queries below have to
    // cope with a grid without voxels.
    const std::string log = build_and_capture(agent, {0, 0, 0, 0.2f, 0, 0, 0, 0.2f, 0}, {0, 1, 2}, VolumeSettings{});
    EXPECT_EQ(log, "[VolumeAgent] Built grid: 0 x 0 x 9, 0 free voxels.\n");
    EXPECT_TRUE(agent.find_path({0, 0, 1}, {0.1f, 0.1f, 1}).empty());
    EXPECT_TRUE(agent.debug_lines().empty());
}

TEST(VoxelGridQueries, WorldToVoxelClampsFarAndNonFinitePoints)
{
    const VoxelGrid g = test::make_grid(4, 3, 2, [](int, int, int) { return true; });
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // With 0.5 cells the point divides to (1.5, 2.4, 1.2) and is cut down to (1, 2, 1).
    EXPECT_EQ(g.world_to_voxel({0.75f, 1.2f, 0.6f}), glm::ivec3(1, 2, 1));
    EXPECT_EQ(g.world_to_voxel({-0.1f, -5.0f, -1e30f}), glm::ivec3(0, 0, 0));
    // 3e9 / 0.5 does not fit in an int, so clamping has to happen before the conversion, which
    // would otherwise be undefined.
    EXPECT_EQ(g.world_to_voxel({1e30f, inf, 3e9f}), glm::ivec3(3, 2, 1));
    EXPECT_EQ(g.world_to_voxel({nan, -inf, nan}), glm::ivec3(0, 0, 0));
}

TEST(VoxelGridQueries, SnapsByShellsInOrder)
{
    // Free voxels only at (7, 5, 5) and (5, 3, 5) in a 12^3 box.
    const VoxelGrid g = test::make_grid(12, 12, 12, [](int x, int y, int z) {
        return (x == 7 && y == 5 && z == 5) || (x == 5 && y == 3 && z == 5) || (x == 0 && y == 11 && z == 11);
    });
    // Takes positions in voxel units, so 7.5 is the middle of voxel 7.
    const auto at = [&](float x, float y, float z) { return glm::vec3(x, y, z) * 0.5f; };
    EXPECT_EQ(g.nearest_free_voxel(at(7.5f, 5.5f, 5.5f), 4), voxel_code(7, 5, 5));
    // Both are 2 shells from (5, 5, 5); (5, 3, 5) comes first in dz, dy, dx order.
    EXPECT_EQ(g.nearest_free_voxel(at(5.5f, 5.5f, 5.5f), 4), voxel_code(5, 3, 5));
    // The same point with a reach of one shell finds nothing, as both candidates are two away.
    EXPECT_EQ(g.nearest_free_voxel(at(5.5f, 5.5f, 5.5f), 1), no_voxel);
    // Five voxels away (Chebyshev) is out of reach.
    EXPECT_EQ(g.nearest_free_voxel(at(5.5f, 11.5f, 11.5f), 4), no_voxel);
    // The point is outside the grid, in voxel -4, exactly four shells from x = 0. It is searched
    // from where it lies.
    EXPECT_EQ(g.nearest_free_voxel(at(-3.5f, 11.5f, 11.5f), 4), voxel_code(0, 11, 11));
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Unlike world_to_voxel, snapping does not pull such points to the border; they give no voxel.
    for (const glm::vec3 p : {glm::vec3(nan, 0, 0), glm::vec3(0, inf, 0), glm::vec3(0, 0, -inf), glm::vec3(1e30f)})
        EXPECT_EQ(g.nearest_free_voxel(p, 4), no_voxel);
}

TEST(VoxelGridWireframes, CountFacesAndBoxes)
{
    VolumeAgent agent;
    // A 3 x 3 x 4 grid whose erosion by one voxel leaves only (1, 1, 2).
    build_and_capture(agent, {0, 0, 0, 1.5f, 0, 0, 1.5f, 1.5f, 0}, {0, 1, 2}, VolumeSettings{0.5f, 1.5f, 0.5f});
    const VoxelGrid& g = agent.grid();
    ASSERT_EQ(g.free_codes.size(), 1u) << g.size_x << " " << g.size_y << " " << g.size_z;
    EXPECT_EQ(g.free_codes[0], voxel_code(1, 1, 2));
    // Six faces of four edges with two end points each make 48.
    EXPECT_EQ(agent.debug_lines().size(), 48u);
    build_and_capture(agent, {0, 0, 0, 2.0f, 0, 0, 2.0f, 1.5f, 0}, {0, 1, 2}, VolumeSettings{0.5f, 1.5f, 0.5f});
    ASSERT_EQ(agent.grid().free_codes.size(), 2u);
    const std::vector<glm::vec3> lines = agent.debug_lines();
    // Two voxels side by side have 12 faces, and the 2 where they touch are not drawn: 10 x 8 =
    // 80.
    EXPECT_EQ(lines.size(), 80u);
    for (const glm::vec3& p : lines) { // every corner is a voxel corner of the free pair
        EXPECT_GE(p.x, 0.5f);
        EXPECT_LE(p.x, 1.5f);
    }
    const std::vector<glm::vec3> path = {{1, 1, 1}, {2, 1, 1}, {2.5f, 1, 1}};
    const std::vector<glm::vec3> boxes = agent.path_voxels(path);
    // Each path point gets a box of 12 edges, 24 points, so three of them give 72.
    ASSERT_EQ(boxes.size(), 72u);
    // Half a voxel is 0.25 sideways and 0.75 in height, so the first box starts at (1, 1, 1) minus
    // that.
    EXPECT_EQ(boxes[0], glm::vec3(0.75f, 0.75f, 0.25f));
    EXPECT_EQ(boxes[71], glm::vec3(2.25f, 1.25f, 1.75f));
    EXPECT_TRUE(agent.path_voxels({}).empty());
    // Three values for each of the two free voxels.
    EXPECT_EQ(agent.free_voxel_centers().size(), 6u);
}

} // namespace
} // namespace nav
