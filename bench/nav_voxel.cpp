// Voxel volume builds over the benchmark terrain and voxel searches on it.
//
// Usage: bench_nav_voxel [searches] [glb path]   (defaults: 1000, data/meshes/nav_test.glb)
// Prints milliseconds per build for every volume variant (cell sizes 1.5, 1.0, 0.75, 0.5, 0.4 x
// agent radii 0.2, 0.4, 0.8, cell height = cell size), then microseconds per search, expansions
// and path lengths of A* and jump-point search between fixed random free voxels at cell size 0.5,
// on the terrain volume and on an open box.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "nav/voxel/voxel_agent.hpp"
#include "nav/voxel/voxel_astar.hpp"
#include "nav/voxel/voxel_jps.hpp"
#include "nav_terrain.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Figures of one search kind over one set of pairs. us is already a mean per search, while
// expansions and length stay sums: the print divides the first by the number of pairs and the
// second by found.
struct SearchFigures {
    double us = 0.0;
    double expansions = 0.0;
    double length = 0.0;
    int found = 0;
};

// Sum of the straight segments between successive points, so a path of one point, or none, has
// length 0. The points (0,0,0), (0.5,0,0), (0.5,0.5,0) give 1.0.
float length_of(const std::vector<glm::vec3>& path)
{
    float total = 0.0f;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const glm::vec3 d = path[i] - path[i - 1];
        total += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    return total;
}

// Free voxels reachable from the top layer (the open sky); the terrain also leaves closed pockets
// of free voxels under its surface, between which no path exists.
std::vector<std::uint64_t> sky_voxels(const nav::VoxelGrid& grid)
{
    // One mark per voxel, addressed by grid.index; the flood below is depth-first over an explicit
    // stack, so its depth is not bound by the call stack.
    std::vector<std::uint8_t> seen(grid.voxel_count(), 0);
    std::vector<glm::ivec3> stack;
    for (std::uint64_t code : grid.free_codes) {
        const glm::ivec3 v = nav::voxel_from_code(code);
        // Seeds come from the top two layers: with size_z = 32, z = 30 and z = 31.
        if (v.z >= grid.size_z - 2 && !seen[grid.index(v.x, v.y, v.z)]) {
            // Marked when pushed, not when popped, so a voxel enters the stack and the result at
            // most once.
            seen[grid.index(v.x, v.y, v.z)] = 1;
            stack.push_back(v);
        }
    }
    std::vector<std::uint64_t> reached;
    while (!stack.empty()) {
        const glm::ivec3 v = stack.back();
        stack.pop_back();
        reached.push_back(nav::voxel_code(v));
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    // The 26 neighbours, diagonals included. can_step is asked before the mark is
                    // read, because at the border n may lie outside the grid and the array access
                    // has no check of its own.
                    const glm::ivec3 s(dx, dy, dz), n = v + s;
                    if (s == glm::ivec3(0) || !grid.can_step(v, s) || seen[grid.index(n.x, n.y, n.z)])
                        continue;
                    seen[grid.index(n.x, n.y, n.z)] = 1;
                    stack.push_back(n);
                }
    }
    // Sorting makes the list independent of the order of the flood, so the seeded picks depend
    // only on which voxels were reached.
    std::sort(reached.begin(), reached.end());
    return reached;
}

// Draws count pairs once and runs both searches over them. count must be at least 1, as the
// warm-up reads pairs[0] and the means divide by the number of pairs.
void run_searches(const char* label, const nav::VoxelGrid& grid, int count)
{
    const std::vector<std::uint64_t> sky = sky_voxels(grid);
    // Seeded anew on each call, so repeated runs of one build draw the same pairs. Start and goal
    // are drawn independently and may be the same voxel.
    std::mt19937 rng(4242u);
    std::uniform_int_distribution<std::size_t> pick(0, sky.size() - 1);
    std::vector<std::pair<glm::vec3, glm::vec3>> pairs;
    for (int i = 0; i < count; ++i)
        pairs.emplace_back(grid.voxel_center(nav::voxel_from_code(sky[pick(rng)])),
                           grid.voxel_center(nav::voxel_from_code(sky[pick(rng)])));
    std::printf("  pairs drawn from the %zu free voxels connected to the top layer\n", sky.size());
    // -1 marks a pair for which A* found no path. The tolerance below is then 1e-3 * (1 - 1) = 0
    // against a difference of at least 1, so a path found by jump-point search alone never counts
    // as equal.
    std::vector<float> astar_lengths(pairs.size(), -1.0f);
    // Times one search over all pairs. The A* run has to come first, since it fills the lengths
    // the other run is compared with.
    const auto measure = [&](auto search, bool astar) {
        SearchFigures f;
        int equal = 0;
        // Warm the per-thread buffers, as a long-running crowd would have them.
        search(grid, pairs[0].first, pairs[0].second, nullptr);
        const Clock::time_point t0 = Clock::now();
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            nav::VoxelSearchStats stats;
            const std::vector<glm::vec3> path = search(grid, pairs[i].first, pairs[i].second, &stats);
            // Added before the test for an empty path, so failed searches count towards the mean
            // expansions but not towards the mean length.
            f.expansions += double(stats.expansions);
            if (path.empty())
                continue;
            ++f.found;
            // Equality allows for rounding: for an A* length of 99 the two may differ by 0.1.
            const float l = length_of(path);
            f.length += l;
            if (astar)
                astar_lengths[i] = l;
            else if (std::abs(l - astar_lengths[i]) <= 1e-3f * (1.0f + astar_lengths[i]))
                ++equal;
        }
        // The measured time includes summing the path lengths and the comparison, not just the
        // search. 50 ms over 1000 pairs gives 50 us.
        f.us = ms_since(t0) * 1000.0 / double(pairs.size());
        std::printf("  %-22s %9.1f us/search  %9.1f expansions  %7.2f mean length  %d/%zu found",
                    astar ? "A*" : "jump-point search", f.us, f.expansions / double(pairs.size()),
                    f.found ? f.length / f.found : 0.0, f.found, pairs.size());
        if (!astar)
            std::printf("  %d equal to A*", equal);
        std::printf("\n");
        return f;
    };
    std::printf("%s: %d x %d x %d voxels, %zu free, %d searches\n", label, grid.size_x, grid.size_y, grid.size_z,
                grid.free_codes.size(), count);
    const SearchFigures a = measure([](const nav::VoxelGrid& g, const glm::vec3& s, const glm::vec3& t,
                                       nav::VoxelSearchStats* st) { return nav::astar_search(g, s, t, st); },
                                    true);
    const SearchFigures j = measure([](const nav::VoxelGrid& g, const glm::vec3& s, const glm::vec3& t,
                                       nav::VoxelSearchStats* st) { return nav::jps_search(g, s, t, st); },
                                    false);
    // Below 1 means jump-point search was faster.
    std::printf("  jump-point search / A* time: %.2f\n", j.us / a.us);
}

} // namespace

int main(int argc, char** argv)
{
    // Line buffering shows each result as soon as its line is complete, also when the output goes
    // to a file or pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // atoi yields 0 for text that is no number, which the lower bound turns into 1 search.
    const int searches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const std::string path = argc > 2 ? argv[2] : bench::default_terrain_path();
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    if (!bench::read_terrain(path, "nav_voxel", vertices, indices))
        return 1;
    std::printf("terrain: %zu vertices, %zu triangles\n", vertices.size() / 3, indices.size() / 3);

    const float cells[] = {1.5f, 1.0f, 0.75f, 0.5f, 0.4f};
    const float radii[] = {0.2f, 0.4f, 0.8f};
    std::printf("volume builds (cell height = cell size; best of 3):\n");
    for (float cell : cells)
        for (float radius : radii) {
            // A new agent per variant, reused by its three builds; the grid printed afterwards is
            // that of the last one.
            nav::VolumeAgent agent;
            double best = 1e30;
            for (int rep = 0; rep < 3; ++rep) {
                const Clock::time_point t0 = Clock::now();
                agent.build(vertices, indices, nav::VolumeSettings{cell, cell, radius});
                best = std::min(best, ms_since(t0));
            }
            const nav::VoxelGrid& g = agent.grid();
            std::printf("  cell %.2f radius %.1f: %9.2f ms/build  %d x %d x %d, %zu free voxels\n", cell, radius, best,
                        g.size_x, g.size_y, g.size_z, g.free_codes.size());
        }

    nav::VolumeAgent terrain;
    terrain.build(vertices, indices, nav::VolumeSettings{0.5f, 0.5f, 0.4f});
    run_searches("terrain volume, cell 0.5, radius 0.4", terrain.grid(), searches);

    // An open box of the same cell size: no obstacles at all.
    nav::VoxelGrid open;
    open.cell_size = open.cell_height = 0.5f;
    open.size_x = 96;
    open.size_y = 96;
    open.size_z = 32;
    // The sizes must be set by now, as the mask takes its length from voxel_count(): 96 x 96 x 32
    // = 294,912 voxels, all free. The mask and the code list have to describe the same set.
    open.free_mask.assign(open.voxel_count(), 1);
    for (int z = 0; z < open.size_z; ++z)
        for (int y = 0; y < open.size_y; ++y)
            for (int x = 0; x < open.size_x; ++x)
                open.free_codes.push_back(nav::voxel_code(x, y, z));
    // The loops push x fastest, which need not be ascending code order.
    std::sort(open.free_codes.begin(), open.free_codes.end());
    // Called once mask and codes are complete, and before the searches. Only this hand-made grid
    // needs the call here; the terrain's comes out of VolumeAgent::build.
    open.prepare_jumps();
    run_searches("open box, cell 0.5", open, searches);
    return 0;
}
