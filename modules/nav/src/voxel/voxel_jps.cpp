#include "nav/voxel/voxel_jps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "voxel/voxel_workspace.hpp"

namespace nav {

namespace {

int axes_of(const glm::ivec3& d) { return (d.x != 0) + (d.y != 0) + (d.z != 0); }

glm::ivec3 sign_of(const glm::ivec3& v)
{
    return {v.x > 0 ? 1 : v.x < 0 ? -1 : 0, v.y > 0 ? 1 : v.y < 0 ? -1 : 0, v.z > 0 ? 1 : v.z < 0 ? -1 : 0};
}

// Directions of a move that keep going the way it came: the components of d alone (x, y, z
// order), then for a diagonal its planar pairs, then d itself.
int natural_directions(const glm::ivec3& d, glm::ivec3 out[7])
{
    int n = 0;
    if (axes_of(d) > 1) {
        if (d.x != 0)
            out[n++] = {d.x, 0, 0};
        if (d.y != 0)
            out[n++] = {0, d.y, 0};
        if (d.z != 0)
            out[n++] = {0, 0, d.z};
    }
    if (axes_of(d) == 3) {
        out[n++] = {d.x, d.y, 0};
        out[n++] = {d.x, 0, d.z};
        out[n++] = {0, d.y, d.z};
    }
    out[n++] = d;
    return n;
}

} // namespace

// A neighbour p + q is forced when p can move to it but the voxel behind p (p - d) cannot reach it
// as cheaply without p: the move q from behind, then d. Moves never squeeze past blocked voxels
// (the rule of can_step), so both moves of that detour are checked with it; testing only the
// voxel behind + q lets detours through closed edges count and loses shortest paths. Offsets
// against a component of d are neighbours of the voxel behind, reached from it more directly.
bool VoxelGrid::has_forced_neighbour(const glm::ivec3& p, const glm::ivec3& d) const
{
    if (!deep_voxels.empty() && in_bounds(p.x, p.y, p.z) && deep_voxels[index(p.x, p.y, p.z)])
        return false;
    const glm::ivec3 behind = p - d;
    for (int dx = -1; dx <= 1; ++dx) {
        if (d.x != 0 && dx == -d.x)
            continue;
        for (int dy = -1; dy <= 1; ++dy) {
            if (d.y != 0 && dy == -d.y)
                continue;
            for (int dz = -1; dz <= 1; ++dz) {
                if (d.z != 0 && dz == -d.z)
                    continue;
                const glm::ivec3 q(dx, dy, dz);
                if (q == glm::ivec3(0) || q == d || !can_step(p, q))
                    continue;
                if (!can_step(behind, q) || !can_step(behind + q, d))
                    return true;
            }
        }
    }
    return false;
}

namespace {

constexpr std::uint8_t run_stops = 0x80;
constexpr std::uint8_t run_steps = 0x7f;

int straight_index(const glm::ivec3& d)
{
    return d.x != 0 ? (d.x > 0 ? 0 : 1) : d.y != 0 ? (d.y > 0 ? 2 : 3) : (d.z > 0 ? 4 : 5);
}

// Steps from p to q along the straight direction d when q lies on that ray, else -1.
std::int64_t steps_along(const glm::ivec3& p, const glm::ivec3& d, const glm::ivec3& q)
{
    const glm::ivec3 diff = q - p;
    if (d.x != 0)
        return diff.y == 0 && diff.z == 0 && diff.x * d.x > 0 ? diff.x * d.x : -1;
    if (d.y != 0)
        return diff.x == 0 && diff.z == 0 && diff.y * d.y > 0 ? diff.y * d.y : -1;
    return diff.x == 0 && diff.y == 0 && diff.z * d.z > 0 ? diff.z * d.z : -1;
}

} // namespace

void VoxelGrid::prepare_jumps()
{
    const std::size_t n = voxel_count();
    straight_runs.assign(n * 6, 0);
    const glm::ivec3 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const std::ptrdiff_t sx = size_x, sxy = std::ptrdiff_t(size_x) * size_y;
    // deep: the voxel and its 26 neighbours are all open, so nothing around it can be forced.
    deep_voxels.clear();
    std::vector<std::uint8_t> deep(free_mask), pass(n);
    const std::ptrdiff_t strides[3] = {1, sx, sxy};
    const std::int32_t extents[3] = {size_x, size_y, size_z};
    for (int axis = 0; axis < 3; ++axis) {
        const std::ptrdiff_t st = strides[axis];
        for (std::int32_t z = 0; z < size_z; ++z)
            for (std::int32_t y = 0; y < size_y; ++y)
                for (std::int32_t x = 0; x < size_x; ++x) {
                    const std::size_t i = index(x, y, z);
                    const std::int32_t c = axis == 0 ? x : axis == 1 ? y : z;
                    pass[i] = c > 0 && c < extents[axis] - 1 && deep[i] && deep[std::size_t(std::ptrdiff_t(i) - st)] &&
                        deep[std::size_t(std::ptrdiff_t(i) + st)];
                }
        deep.swap(pass);
    }
    for (int k = 0; k < 6; ++k) {
        const glm::ivec3 d = dirs[k];
        // The forced-neighbour test of has_forced_neighbour on neighbourhood bits, for voxels
        // whose whole neighbourhood lies inside the grid: per offset q what the move p -> p + q
        // needs open, and what the detour behind -> behind + q -> p + q needs open.
        std::uint32_t needs[26], detours[26];
        int probe_count = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const glm::ivec3 q(dx, dy, dz);
                    if (q == glm::ivec3(0) || q == d || (d.x != 0 && dx == -d.x) || (d.y != 0 && dy == -d.y) ||
                        (d.z != 0 && dz == -d.z))
                        continue;
                    needs[probe_count] = detail::step_need_bits(q);
                    detours[probe_count] = detail::step_need_bits(q, -d) | detail::step_need_bits(d, q - d);
                    ++probe_count;
                }
        const auto forced_at = [&](const glm::ivec3& v) {
            if (deep[index(v.x, v.y, v.z)])
                return false;
            if (v.x < 1 || v.y < 1 || v.z < 1 || v.x > size_x - 2 || v.y > size_y - 2 || v.z > size_z - 2)
                return has_forced_neighbour(v, d);
            const std::uint32_t around = detail::open_neighbourhood(*this, v);
            for (int i = 0; i < probe_count; ++i)
                if ((around & needs[i]) == needs[i] && (around & detours[i]) != detours[i])
                    return true;
            return false;
        };
        // Visit each voxel after the one it steps to.
        for (std::int32_t zi = 0; zi < size_z; ++zi) {
            const std::int32_t z = d.z > 0 ? size_z - 1 - zi : zi;
            for (std::int32_t yi = 0; yi < size_y; ++yi) {
                const std::int32_t y = d.y > 0 ? size_y - 1 - yi : yi;
                for (std::int32_t xi = 0; xi < size_x; ++xi) {
                    const std::int32_t x = d.x > 0 ? size_x - 1 - xi : xi;
                    const glm::ivec3 p(x, y, z), next = p + d;
                    std::uint8_t run = 0;
                    if (is_free(x, y, z) && is_open(next)) {
                        if (forced_at(next)) {
                            run = run_stops | 1;
                        } else {
                            const std::uint8_t after =
                                straight_runs[index(next.x, next.y, next.z) * 6 + std::size_t(k)];
                            const int steps = (after & run_steps) + 1;
                            run = steps >= int(run_steps)
                                ? (steps == int(run_steps) ? std::uint8_t(after & run_stops) : 0) | run_steps
                                : std::uint8_t((after & run_stops) | steps);
                        }
                    }
                    straight_runs[index(x, y, z) * 6 + std::size_t(k)] = run;
                }
            }
        }
    }
    deep_voxels = std::move(deep);
}

bool VoxelGrid::jump(glm::ivec3 p, const glm::ivec3& d, const glm::ivec3& goal, glm::ivec3& out) const
{
    const int axes = axes_of(d);
    if (axes == 1 && !straight_runs.empty() && is_open(p)) {
        // Same answer as the walk below, one look-up per 127 steps.
        const int k = straight_index(d);
        for (;;) {
            const std::uint8_t run = straight_runs[index(p.x, p.y, p.z) * 6 + std::size_t(k)];
            const int steps = run & run_steps;
            const std::int64_t to_goal = steps_along(p, d, goal);
            if (to_goal > 0 && to_goal <= steps) {
                out = goal;
                return true;
            }
            if (run & run_stops) {
                out = p + d * steps;
                return true;
            }
            if (steps < int(run_steps))
                return false;
            p += d * steps;
        }
    }
    glm::ivec3 sub[7];
    const int subs = axes > 1 ? natural_directions(d, sub) - 1 : 0;
    glm::ivec3 ignored;
    for (std::int64_t budget = std::int64_t(size_x) + size_y + size_z; budget > 0; --budget) {
        if (!can_step(p, d))
            return false;
        p += d;
        if (p == goal || has_forced_neighbour(p, d)) {
            out = p;
            return true;
        }
        for (int k = 0; k < subs; ++k)
            if (jump(p, sub[k], goal, ignored)) {
                out = p;
                return true;
            }
    }
    return false;
}

void jps_successors(const VoxelGrid& grid, const glm::ivec3& p, const glm::ivec3& a, const glm::ivec3& goal,
                    std::vector<glm::ivec3>& out)
{
    out.clear();
    glm::ivec3 found;
    const auto try_jump = [&](const glm::ivec3& d) {
        if (grid.jump(p, d, goal, found))
            out.push_back(found);
    };
    glm::ivec3 natural[7];
    const int n = a == glm::ivec3(0) ? 0 : natural_directions(a, natural);
    for (int k = 0; k < n; ++k)
        try_jump(natural[k]);
    // Where space opened up beside the way in, any direction may start a shortest path.
    if (n != 0 && !grid.has_forced_neighbour(p, a))
        return;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
                const glm::ivec3 d(dx, dy, dz);
                if (d == glm::ivec3(0) || std::find(natural, natural + n, d) != natural + n)
                    continue;
                try_jump(d);
            }
}

std::vector<glm::vec3> jps_search(const VoxelGrid& grid, const glm::vec3& start, const glm::vec3& goal,
                                  VoxelSearchStats* stats)
{
    detail::VoxelWorkspace& w = detail::VoxelWorkspace::local();
    detail::VoxelCostMap& costs = w.costs;
    detail::SearchEnds ends = detail::begin_search(grid, start, goal, costs);
    if (ends.settled)
        return std::move(ends.result);
    const std::uint64_t goal_code = ends.goal_code;
    const glm::ivec3 t = ends.goal;
    auto& open = w.jps_open;
    open.clear();
    open.push_back({octile_distance(grid, ends.start, t), 0.0f, ends.start, glm::ivec3(0)});
    VoxelSearchStats local;
    local.pushes = 1;
    std::vector<glm::vec3> result;
    while (!open.empty()) {
        const detail::JpsNode node = detail::pop_cheapest(open);
        const std::uint64_t code = voxel_code(node.position);
        if (const auto* e = costs.find(code); e != nullptr && node.g > e->g + 1e-6f)
            continue;
        if (code == goal_code) {
            result = detail::rebuild_voxel_path(grid, costs, goal_code);
            break;
        }
        ++local.expansions;
        jps_successors(grid, node.position, node.arrival, t, w.successors);
        for (const glm::ivec3& j : w.successors) {
            const glm::vec3 span(float(j.x - node.position.x) * grid.cell_size,
                                 float(j.y - node.position.y) * grid.cell_size,
                                 float(j.z - node.position.z) * grid.cell_height);
            const float tentative = node.g + std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
            if (!detail::improve(costs, voxel_code(j), code, tentative))
                continue;
            detail::push_open(open, costs,
                              {tentative + octile_distance(grid, j, t), tentative, j, sign_of(j - node.position)},
                              1e-6f);
            ++local.pushes;
        }
    }
    if (stats)
        *stats = local;
    return result;
}

} // namespace nav
