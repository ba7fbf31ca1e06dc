#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "nav/voxel/voxel_astar.hpp"
#include "nav/voxel/voxel_jps.hpp"
#include "voxel_test_grids.hpp"

namespace nav {
namespace {

using test::make_grid;

glm::vec3 centre(const VoxelGrid& g, int x, int y, int z) { return g.voxel_center(x, y, z); }

// Every point a voxel centre, consecutive voxels neighbours under the move rule.
void expect_valid_chain(const VoxelGrid& g, const std::vector<glm::vec3>& path, const char* what)
{
    for (std::size_t i = 0; i < path.size(); ++i) {
        const glm::ivec3 v = g.world_to_voxel(path[i]);
        ASSERT_EQ(g.voxel_center(v), path[i]) << what << " point " << i;
        ASSERT_TRUE(g.is_open(v)) << what << " point " << i;
        if (i == 0)
            continue;
        const glm::ivec3 s = v - g.world_to_voxel(path[i - 1]);
        ASSERT_LE(std::max({std::abs(s.x), std::abs(s.y), std::abs(s.z)}), 1) << what << " step " << i;
        ASSERT_TRUE(g.can_step(v - s, s)) << what << " step " << i << " cuts a corner";
    }
}

using Search = std::vector<glm::vec3> (*)(const VoxelGrid&, const glm::vec3&, const glm::vec3&, VoxelSearchStats*);
const Search searches[] = {astar_search, jps_search};

TEST(VoxelSearchBasics, StepCostsAndHeuristic)
{
    const VoxelGrid g = make_grid(2, 2, 2, [](int, int, int) { return true; });
    EXPECT_FLOAT_EQ(g.step_cost({1, 0, 0}), 0.5f);
    EXPECT_FLOAT_EQ(g.step_cost({0, 0, -1}), 0.5f);
    EXPECT_FLOAT_EQ(g.step_cost({1, -1, 0}), 0.70710677f);
    EXPECT_FLOAT_EQ(g.step_cost({-1, 1, 1}), 0.8660254f);
    // (5, 3, 1) voxels: one diagonal, two planar and two straight steps.
    EXPECT_NEAR(octile_distance(g, {0, 0, 0}, {5, -3, 1}), 0.8660254f + 2 * 0.70710677f + 2 * 0.5f, 1e-5f);
    EXPECT_EQ(octile_distance(g, {2, 2, 2}, {2, 2, 2}), 0.0f);
    const VoxelGrid flat = make_grid(
        2, 2, 2, [](int, int, int) { return true; }, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(flat.step_cost({1, 0, 1}), std::sqrt(0.25f + 0.0625f));
}

TEST(VoxelSearchBasics, SharedConventions)
{
    // Corridor along x from voxel 3 to 7 at (y, z) = (1, 1); everything else blocked.
    const VoxelGrid g = make_grid(12, 3, 3, [](int x, int y, int z) { return x >= 3 && x <= 7 && y == 1 && z == 1; });
    for (Search search : searches) {
        const std::vector<glm::vec3> one = search(g, centre(g, 5, 1, 1) + glm::vec3(0.1f), centre(g, 5, 1, 1), nullptr);
        EXPECT_EQ(one, std::vector<glm::vec3>{centre(g, 5, 1, 1)});
        // The start lies in solid voxel (0, 1, 1); its nearest free voxel is 3 voxels away.
        const std::vector<glm::vec3> path = search(g, centre(g, 0, 1, 1), centre(g, 7, 1, 1), nullptr);
        ASSERT_EQ(path.size(), 5u);
        EXPECT_EQ(path.front(), centre(g, 3, 1, 1));
        EXPECT_EQ(path.back(), centre(g, 7, 1, 1));
        for (std::size_t i = 1; i < path.size(); ++i)
            EXPECT_FLOAT_EQ(path[i].x - path[i - 1].x, 0.5f);
        // Voxel 11 is 4 away from the corridor's end at 7, voxel 12 would be 5.
        EXPECT_FALSE(search(g, centre(g, 3, 1, 1), centre(g, 11, 1, 1), nullptr).empty());
        EXPECT_TRUE(search(g, centre(g, 3, 1, 1), centre(g, 11, 1, 1) + glm::vec3(0.5f, 0, 0), nullptr).empty());
        EXPECT_TRUE(search(VoxelGrid{}, glm::vec3(0), glm::vec3(1), nullptr).empty());
        EXPECT_TRUE(search(g, glm::vec3(std::nanf("")), centre(g, 7, 1, 1), nullptr).empty());
    }
}

TEST(VoxelSearchBasics, SixVoxelCorridorGivesSixPoints)
{
    const VoxelGrid g = make_grid(6, 1, 1, [](int, int, int) { return true; });
    for (Search search : searches) {
        const std::vector<glm::vec3> path = search(g, centre(g, 0, 0, 0), centre(g, 5, 0, 0), nullptr);
        ASSERT_EQ(path.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(path[std::size_t(i)], centre(g, i, 0, 0));
    }
}

TEST(VoxelSearchBasics, NoMoveSqueezesBetweenBlockedVoxels)
{
    // (0, 0, 0) and (1, 1, 0) share only an edge; (1, 0, 0) and (0, 1, 0) are blocked.
    const VoxelGrid edge = make_grid(2, 2, 1, [](int x, int y, int) { return x == y; });
    // Corner contact only: (0, 0, 0) and (1, 1, 1).
    const VoxelGrid corner = make_grid(2, 2, 2, [](int x, int y, int z) { return x == y && y == z; });
    for (Search search : searches) {
        EXPECT_TRUE(search(edge, centre(edge, 0, 0, 0), centre(edge, 1, 1, 0), nullptr).empty());
        EXPECT_TRUE(search(corner, centre(corner, 0, 0, 0), centre(corner, 1, 1, 1), nullptr).empty());
    }
}

TEST(VoxelJps, StraightLineInAnOpenBoxIsOneJump)
{
    const VoxelGrid g = make_grid(20, 9, 9, [](int, int, int) { return true; });
    VoxelSearchStats stats;
    const std::vector<glm::vec3> path = jps_search(g, centre(g, 2, 4, 4), centre(g, 15, 4, 4), &stats);
    ASSERT_EQ(path.size(), 14u); // dense: every voxel of the line
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(path[std::size_t(i)], centre(g, 2 + i, 4, 4));
    EXPECT_EQ(stats.expansions, 1u); // only the start; the goal is taken from the open set next
}

TEST(VoxelJps, StraightJumpStopsWhereSpaceOpensBesideIt)
{
    // A wall at y = 0 for x <= 4 in a one-layer grid: moving along y = 1, the voxel (5, 0) opens up
    // beside the line where its counterpart behind was blocked.
    VoxelGrid prepared = make_grid(12, 3, 1, [](int x, int y, int) { return y > 0 || x > 4; });
    const VoxelGrid g = prepared;
    prepared.prepare_jumps();
    glm::ivec3 out;
    ASSERT_TRUE(g.jump({0, 1, 0}, {1, 0, 0}, {11, 2, 0}, out));
    EXPECT_EQ(out, glm::ivec3(5, 1, 0));
    out = {};
    ASSERT_TRUE(prepared.jump({0, 1, 0}, {1, 0, 0}, {11, 2, 0}, out));
    EXPECT_EQ(out, glm::ivec3(5, 1, 0));
    ASSERT_TRUE(prepared.jump({0, 1, 0}, {1, 0, 0}, {3, 1, 0}, out)); // the goal comes first
    EXPECT_EQ(out, glm::ivec3(3, 1, 0));
    EXPECT_FALSE(prepared.jump({5, 2, 0}, {1, 0, 0}, {0, 0, 0}, out));
    EXPECT_TRUE(g.has_forced_neighbour({5, 1, 0}, {1, 0, 0}));
    EXPECT_FALSE(g.has_forced_neighbour({7, 1, 0}, {1, 0, 0}));
    // Without anything of interest the jump runs into the grid's face and fails.
    EXPECT_FALSE(g.jump({5, 2, 0}, {1, 0, 0}, {0, 0, 0}, out));
    // A planar jump stops where one of its straight probes reaches the goal's row.
    ASSERT_TRUE(g.jump({6, 0, 0}, {1, 1, 0}, {11, 1, 0}, out));
    EXPECT_EQ(out, glm::ivec3(7, 1, 0));
}

TEST(VoxelJps, SuccessorsOfTheStartCoverAllDirections)
{
    const VoxelGrid g = make_grid(5, 5, 5, [](int, int, int) { return true; });
    std::vector<glm::ivec3> out{{9, 9, 9}};
    // The goal lies on the start's diagonal: exactly that jump reaches it; the others run out.
    jps_successors(g, {0, 0, 0}, {0, 0, 0}, {4, 4, 4}, out);
    EXPECT_EQ(out, std::vector<glm::ivec3>{glm::ivec3(4, 4, 4)});
    // Off the diagonal, the diagonal jump stops where its planar probe lines up with the goal.
    jps_successors(g, {0, 0, 0}, {0, 0, 0}, {4, 4, 2}, out);
    EXPECT_EQ(out, std::vector<glm::ivec3>{glm::ivec3(2, 2, 2)});
}

struct PropertyCase {
    glm::ivec3 size;
    float blocked;
    float cell_height;
    int grids;
};

TEST(VoxelSearchProperties, RandomGridsGiveValidOptimalPaths)
{
    std::mt19937 rng(20240611u);
    std::size_t searched = 0, reachable = 0;
    // The long grid makes straight runs longer than one stored run.
    const PropertyCase cases[] = {{{11, 9, 7}, 0.0f, 0.5f, 4},   {{11, 9, 7}, 0.15f, 0.5f, 12},
                                  {{11, 9, 7}, 0.35f, 0.5f, 12}, {{11, 9, 7}, 0.45f, 0.5f, 8},
                                  {{11, 9, 7}, 0.3f, 0.3f, 8},   {{300, 3, 3}, 0.0f, 0.5f, 1},
                                  {{300, 3, 3}, 0.004f, 0.5f, 3}};
    for (const PropertyCase& c : cases) {
        for (int n = 0; n < c.grids; ++n) {
            VoxelGrid g = test::random_grid(rng, c.size.x, c.size.y, c.size.z, c.blocked);
            g.cell_height = c.cell_height;
            if (g.free_codes.size() < 2)
                continue;
            VoxelGrid prepared = g;
            prepared.prepare_jumps();
            std::uniform_int_distribution<std::size_t> pick(0, g.free_codes.size() - 1);
            for (int k = 0; k < 8; ++k) {
                const glm::ivec3 a = voxel_from_code(g.free_codes[pick(rng)]);
                const glm::ivec3 b = voxel_from_code(g.free_codes[pick(rng)]);
                if (a == b)
                    continue;
                ++searched;
                const double optimum = test::reference_distance(g, a, b);
                const std::vector<glm::vec3> astar = astar_search(g, g.voxel_center(a), g.voxel_center(b));
                VoxelSearchStats walked, looked_up;
                const std::vector<glm::vec3> jps = jps_search(g, g.voxel_center(a), g.voxel_center(b), &walked);
                // Precomputed straight runs change nothing but the cost.
                EXPECT_EQ(jps_search(prepared, g.voxel_center(a), g.voxel_center(b), &looked_up), jps);
                EXPECT_EQ(looked_up.expansions, walked.expansions);
                if (optimum < 0.0) {
                    EXPECT_TRUE(astar.empty());
                    EXPECT_TRUE(jps.empty());
                    continue;
                }
                ++reachable;
                ASSERT_FALSE(astar.empty());
                ASSERT_FALSE(jps.empty()) << "jump-point search missed a reachable goal";
                for (const auto* path : {&astar, &jps}) {
                    EXPECT_EQ(path->front(), g.voxel_center(a));
                    EXPECT_EQ(path->back(), g.voxel_center(b));
                }
                expect_valid_chain(g, astar, "A*");
                expect_valid_chain(g, jps, "jump-point search");
                const double tolerance = 1e-4 * (1.0 + optimum);
                const double astar_length = test::path_length(astar), jps_length = test::path_length(jps);
                EXPECT_GE(astar_length, optimum - tolerance);
                EXPECT_GE(jps_length, optimum - tolerance);
                // Optimality is checked only with equal cell edges, where the octile heuristic
                // never overestimates. With cell_height != cell_size (the 0.3 case) it may, so
                // there this test shows only what the lines above check: a path exactly when
                // the goal is reachable, a chain of free neighbouring voxels from start to goal,
                // no shorter than the reference shortest distance, and the same path with
                // precomputed runs. How much longer than the optimum a path may be is not tested.
                if (c.cell_height == g.cell_size) {
                    EXPECT_NEAR(astar_length, optimum, tolerance);
                    EXPECT_NEAR(jps_length, optimum, tolerance);
                }
            }
        }
    }
    EXPECT_GT(reachable, searched / 2);
}

} // namespace
} // namespace nav
