/*
 * Searches the voxel grid with A* over the 26 neighbours of a voxel and turns the recorded parents
 * into a list of voxel centres. The search takes its cost map and open list from a reused
 * workspace, lets begin_search resolve both ends, then repeatedly expands the node with the lowest
 * estimated total. Parents and costs go into the cost map as neighbours improve, and the path is
 * read back from it once the goal is popped. The step rule, step length and distance estimate
 * defined here supply the geometry.
 */
#include "nav/voxel/voxel_astar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "voxel/voxel_workspace.hpp"

namespace nav {

// A diagonal step is allowed only if every voxel it passes between is open, so paths cannot cut
// corners. Step (1,1,0) needs 3 open voxels: the target, (1,0,0) and (0,1,0). Step (1,1,1) needs
// 7.
bool VoxelGrid::can_step(const glm::ivec3& v, const glm::ivec3& s) const
{
    if (!is_open(v + s))
        return false;
    const int axes = (s.x != 0) + (s.y != 0) + (s.z != 0);
    if (axes == 1)
        return true;
    if (s.x != 0 && !is_open(v.x + s.x, v.y, v.z))
        return false;
    if (s.y != 0 && !is_open(v.x, v.y + s.y, v.z))
        return false;
    if (s.z != 0 && !is_open(v.x, v.y, v.z + s.z))
        return false;
    // For a two-axis step the checks above already cover both side voxels; only a three-axis step
    // also has these three face diagonals.
    if (axes == 3) {
        if (!is_open(v.x + s.x, v.y + s.y, v.z))
            return false;
        if (!is_open(v.x + s.x, v.y, v.z + s.z))
            return false;
        if (!is_open(v.x, v.y + s.y, v.z + s.z))
            return false;
    }
    return true;
}

float VoxelGrid::step_cost(const glm::ivec3& s) const
{
    const float dx = float(s.x) * cell_size, dy = float(s.y) * cell_size, dz = float(s.z) * cell_height;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Length of the shortest 26-neighbour route with nothing in the way when cells are cubes. With
// unit cells and an offset of (1,2,3) it gives 0.318 + 0.828 + 3 = 4.146, the same as one step
// each of sqrt(3), sqrt(2) and 1.
float octile_distance(const VoxelGrid& grid, const glm::ivec3& a, const glm::ivec3& b)
{
    float d1 = float(std::abs(a.x - b.x)) * grid.cell_size;
    float d2 = float(std::abs(a.y - b.y)) * grid.cell_size;
    float d3 = float(std::abs(a.z - b.z)) * grid.cell_height;
    // Three compare-and-swap steps sort the distances so that d1 <= d2 <= d3, which the weights
    // below rely on.
    if (d1 > d2)
        std::swap(d1, d2);
    if (d2 > d3)
        std::swap(d2, d3);
    if (d1 > d2)
        std::swap(d1, d2);
    return 0.31783724f * d1 + 0.41421354f * d2 + d3;
}

namespace detail {

// Walks from the goal back to the voxel without a parent, then reverses. A parent may be several
// voxels away, but only along a straight or evenly diagonal line, because the gap is filled with
// equal unit steps.
std::vector<glm::vec3> rebuild_voxel_path(const VoxelGrid& grid, const VoxelCostMap& costs, std::uint64_t goal)
{
    std::vector<glm::vec3> path;
    std::uint64_t t = goal;
    for (;;) {
        const glm::ivec3 p = voxel_from_code(t);
        path.push_back(grid.voxel_center(p));
        const VoxelCostMap::Entry* e = costs.find(t);
        if (e == nullptr || e->parent == no_voxel)
            break;
        const glm::ivec3 diff = p - voxel_from_code(e->parent);
        const glm::ivec3 step(diff.x >= 1      ? 1
                                  : diff.x < 0 ? -1
                                               : 0,
                              diff.y >= 1      ? 1
                                  : diff.y < 0 ? -1
                                               : 0,
                              diff.z >= 1      ? 1
                                  : diff.z < 0 ? -1
                                               : 0);
        const int n = std::max({std::abs(diff.x), std::abs(diff.y), std::abs(diff.z)});
        // From (3,3,0) with parent (0,0,0), n is 3 and this adds (2,2,0) and (1,1,0). The parent
        // itself is added by the next round of the outer loop.
        for (int i = 1; i < n; ++i)
            path.push_back(grid.voxel_center(p - step * i));
        t = e->parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace detail

namespace {

// The 26 moves in search order (dx outermost, dz innermost) with the neighbourhood bits that
// can_step needs for each, and their lengths in this grid.
struct MoveTable {
    glm::ivec3 step[26];
    std::uint32_t needs[26];
    float cost[26];

    explicit MoveTable(const VoxelGrid& grid)
    {
        int k = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    // Leaving out the zero move makes k end at 26, which exactly fills the arrays.
                    if (dx == 0 && dy == 0 && dz == 0)
                        continue;
                    step[k] = {dx, dy, dz};
                    needs[k] = detail::step_need_bits(step[k]);
                    cost[k] = grid.step_cost(step[k]);
                    ++k;
                }
    }
};

} // namespace

// Returns an empty path when the open list runs dry before the goal is reached. stats is written
// only if a search really runs, not when begin_search settles the query.
std::vector<glm::vec3> astar_search(const VoxelGrid& grid, const glm::vec3& start, const glm::vec3& goal,
                                    VoxelSearchStats* stats)
{
    detail::VoxelWorkspace& w = detail::VoxelWorkspace::local();
    detail::VoxelCostMap& costs = w.costs;
    detail::SearchEnds ends = detail::begin_search(grid, start, goal, costs);
    if (ends.settled)
        return std::move(ends.result);
    const std::uint64_t goal_code = ends.goal_code;
    const glm::ivec3 t = ends.goal;
    const MoveTable moves(grid);
    auto& open = w.astar_open;
    open.clear();
    open.push_back({octile_distance(grid, ends.start, t), 0.0f, ends.start});
    VoxelSearchStats local;
    local.pushes = 1;
    std::vector<glm::vec3> result;
    while (!open.empty()) {
        const detail::AstarNode node = detail::pop_cheapest(open);
        const std::uint64_t code = voxel_code(node.position);
        // The goal is accepted when popped, not when first pushed, since a cheaper way to it may
        // still be waiting in the list.
        if (code == goal_code) {
            result = detail::rebuild_voxel_path(grid, costs, goal_code);
            break;
        }
        // A voxel can be queued again at a lower cost, so older entries are dropped here: one
        // queued at 5.0 is skipped once 4.2 is recorded. The small tolerance keeps rounding from
        // discarding a current entry.
        if (const auto* e = costs.find(code); e != nullptr && node.g > e->g + 1e-4f)
            continue;
        ++local.expansions;
        // One look-up per neighbour instead of up to seven per move.
        const std::uint32_t around = detail::open_neighbourhood(grid, node.position);
        for (int k = 0; k < 26; ++k) {
            // All the needed bits must be set; a single blocked side voxel rules the move out.
            if ((around & moves.needs[k]) != moves.needs[k])
                continue;
            const float tentative = node.g + moves.cost[k];
            const glm::ivec3 n = node.position + moves.step[k];
            // Records the new cost and parent only if this route is better, so other neighbours
            // are not queued again.
            if (!detail::improve(costs, voxel_code(n), code, tentative))
                continue;
            detail::push_open(open, costs, {tentative + octile_distance(grid, n, t), tentative, n}, 1e-4f);
            ++local.pushes;
        }
    }
    if (stats)
        *stats = local;
    return result;
}

} // namespace nav
