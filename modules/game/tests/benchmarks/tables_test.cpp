/*
 * Checks the tables and small helpers behind the benchmarks without running a benchmark: how a
 * variant number maps to its settings, how many pillars a world gets, and how point files are
 * read, paired and measured. Inputs and expected values sit side by side, and loops stream the
 * case into the failure message. Tests that need their own point file write it with temp_file,
 * since read_points takes a path, and remove it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "game/benchmarks/crowd_benchmarks.hpp"
#include "game/benchmarks/nav_gen_benchmark.hpp"
#include "game/benchmarks/nav_path_scale_benchmark.hpp"
#include "game/benchmarks/nav_terrain_benchmark.hpp"
#include "game/benchmarks/point_list.hpp"
#include "game/benchmarks/variant_list.hpp"
#include "test_paths.hpp"

namespace {

struct CrowdCase {
    int v;
    gam::CrowdVariant parts;
};

// The process id and test name keep parallel test processes apart. A second call within one test
// gets the same path and overwrites the file, so finish with one text before writing the next. The
// caller removes the file.
std::filesystem::path temp_file(const std::string& text)
{
    const auto path = std::filesystem::temp_directory_path() /
        ("vorn_points_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
         std::to_string(::getpid()) + ".txt");
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the path is returned.
    std::ofstream(path) << text;
    return path;
}

} // namespace

TEST(BenchmarkTables, CrowdVariantsChangeSamplesFastestAndCellSlowest)
{
    // The cases fit 20 * cell + 4 * agent count + sample set: 23 = 20 + 0 + 3, and 59 = 40 + 16 +
    // 3.
    const CrowdCase cases[] = {{0, {0, 0, 0}}, {23, {1, 0, 3}}, {59, {2, 4, 3}}, {4, {0, 1, 0}}};
    for (const CrowdCase& c : cases) {
        const gam::CrowdVariant parts = gam::decompose_crowd_variant(c.v);
        EXPECT_EQ(parts.cell_index, c.parts.cell_index) << c.v;
        EXPECT_EQ(parts.agent_count_index, c.parts.agent_count_index) << c.v;
        EXPECT_EQ(parts.sample_set_index, c.parts.sample_set_index) << c.v;
    }
}

TEST(BenchmarkTables, NavGenVariants)
{
    const struct {
        int v;
        gam::NavmeshGenVariant expected;
    } navmesh[] = {{0, {1.0f, 0.3f, 0.5f}}, {17, {0.5f, 0.6f, 0.8f}}, {71, {0.1f, 1.0f, 3.0f}}};
    for (const auto& c : navmesh) {
        const gam::NavmeshGenVariant got = gam::navmesh_gen_variant(c.v);
        EXPECT_EQ(got.cell_size, c.expected.cell_size) << c.v;
        EXPECT_EQ(got.agent_radius, c.expected.agent_radius) << c.v;
        EXPECT_EQ(got.max_simplification_error, c.expected.max_simplification_error) << c.v;
    }
    EXPECT_EQ(gam::volume_gen_variant(0).cell_size, 1.5f);
    EXPECT_EQ(gam::volume_gen_variant(0).agent_radius, 0.2f);
    EXPECT_EQ(gam::volume_gen_variant(14).cell_size, 0.4f);
    EXPECT_EQ(gam::volume_gen_variant(14).agent_radius, 0.8f);
}

TEST(BenchmarkTables, PillarsKeepClearOfTheSpawnCircle)
{
    // World 30 m loses its four axis pillars, 2 m from spawn points on the circle of radius 12.
    const struct {
        int world;
        std::size_t pillars;
    } cases[] = {{0, 1}, {1, 5}, {2, 9}, {4, 25}};
    for (const auto& c : cases)
        EXPECT_EQ(gam::path_scale_pillars(gam::path_scale_half_size(c.world)).size(), c.pillars) << c.world;
    EXPECT_EQ(gam::path_scale_half_size(13), 75.0f);
}

TEST(BenchmarkTables, VariantListsDropIndicesOutsideTheTable)
{
    EXPECT_EQ(gam::valid_variants({-1, 0, 4, 60, 59}, 60), (std::vector<int>{0, 4, 59}));
    EXPECT_EQ(gam::all_variants(3), (std::vector<int>{0, 1, 2}));
}

TEST(TerrainPoints, ThreeNumbersMakeAPointAndTheRestIsDropped)
{
    // Reading stops at the first token that is not a number: the complete triple after x is not
    // taken, and "three" spoils the first point, so 4 5 6 is lost too.
    const struct {
        const char* text;
        std::vector<glm::vec3> points;
    } cases[] = {
        {"1 2 3 4 5 6 7", {{1, 2, 3}, {4, 5, 6}}},
        {"1\n2\t3\n\n-4.5e1 5 6 x 7 8 9", {{1, 2, 3}, {-45, 5, 6}}},
        {"1 2 three 4 5 6", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        const auto path = temp_file(c.text);
        EXPECT_EQ(gam::read_points(path.string(), 100), c.points) << c.text;
        std::filesystem::remove(path);
    }
    EXPECT_TRUE(gam::read_points("no/such/points.txt", 100).empty());
    // Three points on file and a limit of 2: the surplus is cut off and the first two are still
    // returned.
    const auto path = temp_file("1 1 1 2 2 2 3 3 3");
    EXPECT_EQ(gam::read_points(path.string(), 2).size(), 2u);
    std::filesystem::remove(path);
}

TEST(TerrainPoints, PairsAreCountedIn64Bits)
{
    EXPECT_EQ(gam::terrain_pair_count(3), 3u);
    EXPECT_EQ(gam::terrain_pair_count(1), 0u);
    // n * (n - 1) / 2 for 65537 is 65537 * 32768.
    EXPECT_EQ(gam::terrain_pair_count(65537), 2147516416u); // past the int range
    EXPECT_EQ(gam::terrain_pair_count(gam::max_terrain_points), 8386560u);
}

TEST(TerrainPoints, PathLengthSumsTheLegs)
{
    EXPECT_EQ(gam::path_length({}), 0.0f);
    EXPECT_EQ(gam::path_length({{1, 2, 3}}), 0.0f);
    // The legs are 5 (from 3 and 4) and 2.
    EXPECT_FLOAT_EQ(gam::path_length({{0, 0, 0}, {3, 4, 0}, {3, 4, 2}}), 7.0f);
}

TEST(TerrainPoints, TheShippedListHas32Points)
{
    // The limit is well above 32, so extra points in the file would show in the size instead of
    // being cut off.
    const auto points = gam::read_points(test_paths::source_dir() + "/data/navmesh_points.txt", 5000);
    EXPECT_EQ(points.size(), 32u);
    EXPECT_EQ(gam::terrain_pair_count(points.size()), 496u);
}
