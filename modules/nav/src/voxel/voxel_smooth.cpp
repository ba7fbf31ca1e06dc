#include "nav/voxel/voxel_smooth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace nav {

VoxelCodeSet build_corridor(const VoxelGrid& grid, const std::vector<glm::vec3>& path)
{
    VoxelCodeSet corridor;
    const auto add = [&](const glm::ivec3& v) {
        if (grid.is_open(v))
            corridor.insert(voxel_code(v));
    };
    std::vector<glm::ivec3> voxels;
    voxels.reserve(path.size());
    for (const glm::vec3& p : path)
        voxels.push_back(grid.world_to_voxel(p));
    for (const glm::ivec3& v : voxels)
        add(v);
    for (std::size_t i = 0; i + 1 < voxels.size(); ++i) {
        const glm::ivec3 v = voxels[i], s = voxels[i + 1] - v;
        const int axes = (s.x != 0) + (s.y != 0) + (s.z != 0);
        if (axes < 2)
            continue;
        if (s.x != 0)
            add(v + glm::ivec3(s.x, 0, 0));
        if (s.y != 0)
            add(v + glm::ivec3(0, s.y, 0));
        if (s.z != 0)
            add(v + glm::ivec3(0, 0, s.z));
        if (axes == 3) {
            add(v + glm::ivec3(s.x, s.y, 0));
            add(v + glm::ivec3(s.x, 0, s.z));
            add(v + glm::ivec3(0, s.y, s.z));
        }
    }
    return corridor;
}

namespace {

// Walks every voxel the segment a-b passes through, in grid units (double precision). Where its
// inside crosses an edge or a corner (or nearly), the voxels that touch it there are visited too, so
// no voxel the segment enters is skipped; its end points count in the voxel world_to_voxel gives
// them. Returns false as soon as visit does; the walk needs both ends inside the grid's box.
template <class Visit>
bool walk_segment(const VoxelGrid& g, const glm::vec3& a, const glm::vec3& b, Visit&& visit)
{
    const double size[3] = {g.cell_size, g.cell_size, g.cell_height};
    const std::int32_t extent[3] = {g.size_x, g.size_y, g.size_z};
    double ga[3], gd[3], t_max[3], t_delta[3];
    int step[3];
    glm::ivec3 v = g.world_to_voxel(a);
    const glm::ivec3 end = g.world_to_voxel(b);
    for (int k = 0; k < 3; ++k) {
        ga[k] = (double(a[k]) - double(g.origin[k])) / size[k];
        gd[k] = (double(b[k]) - double(g.origin[k])) / size[k] - ga[k];
        step[k] = gd[k] > 0.0 ? 1 : gd[k] < 0.0 ? -1 : 0;
        if (step[k] == 0) {
            t_max[k] = t_delta[k] = std::numeric_limits<double>::infinity();
            continue;
        }
        const double next = step[k] > 0 ? double(v[k]) + 1.0 : double(v[k]);
        t_max[k] = (next - ga[k]) / gd[k];
        t_delta[k] = 1.0 / std::abs(gd[k]);
    }
    if (!visit(v))
        return false;
    const std::int64_t limit = std::int64_t(extent[0]) + extent[1] + extent[2] + 3;
    for (std::int64_t n = 0; v != end && n < limit; ++n) {
        const double t = std::min({t_max[0], t_max[1], t_max[2]});
        // An end exactly on a boundary only touches what lies beyond it.
        if (!(t < 1.0 - 1e-9))
            break;
        bool tied[3];
        int ties = 0;
        // Crossings within a ten-thousandth of a voxel of an edge count as through it: the
        // points the agent follows are single precision.
        for (int k = 0; k < 3; ++k) {
            tied[k] = (t_max[k] - t) * std::abs(gd[k]) <= 1e-4;
            ties += tied[k];
        }
        if (ties > 1 && t > 1e-9) {
            // The voxels beside an exactly crossed edge or corner.
            for (int mask = 1; mask < 7; ++mask) {
                glm::ivec3 side = v;
                bool partial = true;
                int used = 0;
                for (int k = 0; k < 3; ++k)
                    if (mask >> k & 1) {
                        if (!tied[k])
                            partial = false;
                        side[k] += step[k];
                        ++used;
                    }
                if (!partial || used == ties)
                    continue;
                if (!g.in_bounds(side.x, side.y, side.z) || !visit(side))
                    return false;
            }
        }
        for (int k = 0; k < 3; ++k)
            if (tied[k]) {
                v[k] += step[k];
                t_max[k] += t_delta[k];
            }
        if (!g.in_bounds(v.x, v.y, v.z))
            break;
        if (!visit(v))
            return false;
    }
    return visit(end);
}

bool inside_box(const VoxelGrid& g, const glm::vec3& p)
{
    const glm::vec3 hi = g.origin +
        glm::vec3(float(g.size_x) * g.cell_size, float(g.size_y) * g.cell_size, float(g.size_z) * g.cell_height);
    for (int k = 0; k < 3; ++k)
        if (!(p[k] >= g.origin[k] && p[k] <= hi[k]))
            return false;
    return true;
}

// True when the segment a-b passes through free voxels only (the grid is already inflated by the
// agent's radius, so such a segment keeps the agent clear of geometry).
bool crosses_only_free(const VoxelGrid& g, const glm::vec3& a, const glm::vec3& b)
{
    if (!inside_box(g, a) || !inside_box(g, b))
        return false;
    return walk_segment(g, a, b, [&](const glm::ivec3& v) { return g.is_open(v); });
}

} // namespace

std::vector<glm::vec3> straighten_voxel_path(const VoxelGrid& grid, const std::vector<glm::vec3>& path)
{
    if (path.size() <= 2)
        return path;
    std::vector<glm::vec3> kept{path.front()};
    for (std::size_t k = 1; k + 1 < path.size(); ++k)
        if (!crosses_only_free(grid, kept.back(), path[k + 1]))
            kept.push_back(path[k]);
    kept.push_back(path.back());
    return kept;
}

bool VoxelGrid::line_of_sight(const VoxelCodeSet& corridor, const glm::vec3& a, const glm::vec3& b) const
{
    const glm::vec3 d = b - a;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const auto inside = [&](const glm::vec3& p) { return corridor.count(voxel_code(world_to_voxel(p))) != 0; };
    if (!std::isfinite(length))
        return false;
    if (length < 1e-6f)
        return inside(a);
    const float spacing = 0.5f * std::min(cell_size, cell_height);
    // Points come from paths inside the grid; the cap only keeps a stray input defined.
    const int m = int(std::min(std::ceil(length / spacing), 1.0e9f));
    for (int i = 0; i <= m; ++i)
        if (!inside(a + d * (float(i) / float(m))))
            return false;
    // Samples can miss a voxel the segment only clips at an edge or corner; the exact walk cannot.
    if (!inside_box(*this, a) || !inside_box(*this, b))
        return true;
    return walk_segment(*this, a, b, [&](const glm::ivec3& v) { return corridor.count(voxel_code(v)) != 0; });
}

glm::vec3 crossing_point(const VoxelGrid& grid, const glm::vec3& anchor, const glm::vec3& target, const glm::ivec3& u,
                         const glm::ivec3& w)
{
    const glm::vec3 d = target - anchor;
    const glm::ivec3 delta = w - u;
    const float size[3] = {grid.cell_size, grid.cell_size, grid.cell_height};
    float boundary[3], lo[3], hi[3];
    int moving[3], k = 0;
    for (int a = 0; a < 3; ++a) {
        boundary[a] = grid.origin[a] + float(delta[a] < 1 ? u[a] : w[a]) * size[a];
        lo[a] = grid.origin[a] + float(u[a]) * size[a];
        hi[a] = lo[a] + size[a];
        if (delta[a] != 0)
            moving[k++] = a;
    }
    const auto along = [&](int a, float t) { return std::max(std::min(anchor[a] + t * d[a], hi[a]), lo[a]); };
    glm::vec3 result;
    if (k == 1) {
        const int m = moving[0];
        const float t = std::abs(d[m]) > 1e-9f ? (boundary[m] - anchor[m]) / d[m] : 0.0f;
        for (int a = 0; a < 3; ++a)
            result[a] = a == m ? boundary[a] : along(a, t);
    } else if (k == 2) {
        const int m1 = moving[0], m2 = moving[1];
        float t = 0.0f;
        if (std::abs(d[m1]) > 1e-9f)
            t = (boundary[m1] - anchor[m1]) / d[m1];
        else if (std::abs(d[m2]) > 1e-9f)
            t = (boundary[m2] - anchor[m2]) / d[m2];
        for (int a = 0; a < 3; ++a)
            result[a] = (a == m1 || a == m2) ? boundary[a] : along(a, t);
    } else {
        for (int a = 0; a < 3; ++a)
            result[a] = boundary[a];
    }
    return result;
}

std::vector<glm::vec3> smooth_voxel_path(const VoxelGrid& grid, const std::vector<glm::vec3>& path)
{
    const std::size_t n = path.size();
    if (n <= 2)
        return path;
    const VoxelCodeSet corridor = build_corridor(grid, path);
    std::vector<glm::ivec3> voxels;
    voxels.reserve(n);
    for (const glm::vec3& p : path)
        voxels.push_back(grid.world_to_voxel(p));
    std::vector<glm::vec3> refined{path[0]};
    glm::vec3 anchor = path[0];
    for (std::size_t i = 2; i < n; ++i) {
        if (grid.line_of_sight(corridor, anchor, path[i]))
            continue;
        // The crossing lies on the line towards path[i], not towards path[i - 1], so nothing yet
        // says the anchor sees it; without both sight lines the raw point path[i - 1] is taken,
        // which the anchor sees and which sees path[i], its neighbour.
        const glm::vec3 crossing = crossing_point(grid, anchor, path[i], voxels[i - 1], voxels[i]);
        const bool usable =
            grid.line_of_sight(corridor, anchor, crossing) && grid.line_of_sight(corridor, crossing, path[i]);
        anchor = usable ? crossing : path[i - 1];
        refined.push_back(anchor);
    }
    refined.push_back(path[n - 1]);
    return refined;
}

} // namespace nav
