/*
 * Builds small voxel grids from a predicate or from random numbers and supplies yardsticks for
 * search results: the length of a path and a shortest distance found without the search code under
 * test. Both builders end in make_grid, which keeps the mask and the code list in step, and the
 * distance search moves over such a grid through can_step alone.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/voxel/voxel_grid.hpp"

namespace nav::test {

// Grid with origin 0 whose free voxels are those the predicate accepts.
inline VoxelGrid make_grid(int sx, int sy, int sz, const std::function<bool(int, int, int)>& free,
                           float cell_size = 0.5f, float cell_height = 0.5f)
{
    VoxelGrid g;
    g.cell_size = cell_size;
    g.cell_height = cell_height;
    g.size_x = sx;
    g.size_y = sy;
    g.size_z = sz;
    // All voxels start blocked. The casts come before the products, so the multiplication is not
    // done in int.
    g.free_mask.assign(std::size_t(sx) * std::size_t(sy) * std::size_t(sz), 0);
    for (int z = 0; z < sz; ++z)
        for (int y = 0; y < sy; ++y)
            for (int x = 0; x < sx; ++x)
                if (free(x, y, z)) {
                    g.free_mask[g.index(x, y, z)] = 1;
                    g.free_codes.push_back(voxel_code(x, y, z));
                }
    // Voxels were visited with x fastest, which need not be the order of their codes, so the list
    // is sorted to be ascending.
    std::sort(g.free_codes.begin(), g.free_codes.end());
    return g;
}

inline VoxelGrid random_grid(std::mt19937& rng, int sx, int sy, int sz, double blocked)
{
    std::bernoulli_distribution b(blocked);
    // All cells are drawn before the grid is built, so the random sequence does not depend on the
    // order in which make_grid asks for them.
    std::vector<char> cells(std::size_t(sx * sy * sz));
    for (char& c : cells)
        c = b(rng) ? 0 : 1;
    return make_grid(sx, sy, sz, [&](int x, int y, int z) { return cells[std::size_t(x + sx * (y + sy * z))] != 0; });
}

inline float path_length(const std::vector<glm::vec3>& path)
{
    float total = 0.0f;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const glm::vec3 d = path[i] - path[i - 1];
        total += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    return total;
}

// Shortest distance between two voxels under the move rule, by plain Dijkstra (double precision);
// negative when unreachable.
inline double reference_distance(const VoxelGrid& g, const glm::ivec3& from, const glm::ivec3& to)
{
    // Infinity marks a voxel not reached yet, so the first route to it is always shorter.
    std::vector<double> dist(g.voxel_count(), std::numeric_limits<double>::infinity());
    using Item = std::pair<double, glm::ivec3>;
    // priority_queue puts the largest item on top; the reversed comparison makes that the nearest
    // voxel.
    const auto cmp = [](const Item& a, const Item& b) { return a.first > b.first; };
    std::priority_queue<Item, std::vector<Item>, decltype(cmp)> open(cmp);
    dist[g.index(from.x, from.y, from.z)] = 0.0;
    open.push({0.0, from});
    while (!open.empty()) {
        const auto [d, v] = open.top();
        open.pop();
        // An improved voxel is pushed again rather than updated in the queue, so older, longer
        // entries surface later and are skipped here.
        if (d > dist[g.index(v.x, v.y, v.z)])
            continue;
        // The distance is final only when the voxel is popped, not when it is first pushed, since
        // a shorter route may still turn up in between.
        if (v == to)
            return d;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const glm::ivec3 s(dx, dy, dz);
                    if (s == glm::ivec3(0) || !g.can_step(v, s))
                        continue;
                    const glm::ivec3 n = v + s;
                    // With cells of 0.5, a step of (1, 1, 0) costs sqrt(0.5), about 0.707, and (1,
                    // 1, 1) costs sqrt(0.75), about 0.866.
                    const double w = std::sqrt(double(dx * dx + dy * dy) * g.cell_size * g.cell_size +
                                               double(dz * dz) * g.cell_height * g.cell_height);
                    double& dn = dist[g.index(n.x, n.y, n.z)];
                    if (d + w < dn) {
                        dn = d + w;
                        open.push({dn, n});
                    }
                }
    }
    return -1.0;
}

} // namespace nav::test
