/*
 * Keeps a triangle soup and the voxel grid built from it, and answers path queries and debug
 * drawing requests on that grid. Geometry is collected first, then checked, rasterized into a
 * heightfield and turned into free voxels; a refused build leaves the earlier grid in use. Path
 * queries try the jump point search and fall back to A*, and the smooth variant passes the result
 * through two more passes. Everything lives in one Impl, so queries reflect the last build that
 * succeeded, not geometry appended since.
 */
#include "nav/voxel/voxel_agent.hpp"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "nav/build/heightfield.hpp"
#include "nav/voxel/voxel_astar.hpp"
#include "nav/voxel/voxel_jps.hpp"
#include "nav/voxel/voxel_smooth.hpp"

namespace nav {

std::mutex volume_search_mutex;

struct VolumeAgent::Impl {
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    VoxelGrid grid;
};

VolumeAgent::VolumeAgent() : impl_(std::make_unique<Impl>()) {}
VolumeAgent::~VolumeAgent() = default;

const VoxelGrid& VolumeAgent::grid() const { return impl_->grid; }
const std::vector<float>& VolumeAgent::vertices() const { return impl_->vertices; }
const std::vector<std::int32_t>& VolumeAgent::indices() const { return impl_->indices; }

// Replaces the stored geometry and rebuilds. The arguments must not be this agent's own vectors,
// because they are cleared before the arguments are read. The new geometry stays stored even when
// the grid build refuses it.
void VolumeAgent::build(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                        const VolumeSettings& settings)
{
    impl_->vertices.clear();
    impl_->indices.clear();
    append_geometry(vertices, indices);
    build_grid(settings);
}

void VolumeAgent::append_geometry(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices)
{
    // Taken before the insert, so new indices are shifted past the vertices already stored: with
    // 12 floats held, base is 4 and an incoming index 2 becomes 6.
    const std::int64_t base = std::int64_t(impl_->vertices.size() / 3);
    impl_->vertices.insert(impl_->vertices.end(), vertices.begin(), vertices.end());
    impl_->indices.reserve(impl_->indices.size() + indices.size());
    // An index that does not fit stays negative, so the build refuses it instead of wrapping.
    for (std::int32_t i : indices) {
        const std::int64_t shifted = base + i;
        impl_->indices.push_back(shifted <= INT32_MAX ? std::int32_t(shifted) : -1);
    }
}

void VolumeAgent::build_grid(const VolumeSettings& settings)
{
    // This early return also leaves any earlier grid untouched.
    if (impl_->vertices.empty() || impl_->indices.empty()) {
        std::fputs("[VolumeAgent] Empty geometry.\n", stderr);
        return;
    }
    // Must come before the lines below: it bounds the radius in cells and the grid axes, and makes
    // sure that every index points at a stored vertex.
    if (const std::string error = check_volume_build(impl_->vertices, impl_->indices, settings); !error.empty()) {
        fmt::print(stderr, "[VolumeAgent] {} The previous grid stays.\n", error);
        return;
    }
    // Rounded up so the clearance is not less than the radius: 0.6 with cells of 0.25 gives 2.4,
    // so 3 cells. build_voxel_grid applies the same count of voxels along the height axis.
    const std::int32_t r = std::int32_t(std::ceil(settings.agent_radius / settings.cell_size));
    const Heightfield hf = rasterize_volume_geometry(impl_->vertices, impl_->indices, settings);
    impl_->grid = build_voxel_grid(hf, settings.cell_height, r);
    const VoxelGrid& g = impl_->grid;
    std::fprintf(stderr, "[VolumeAgent] Built grid: %d x %d x %d, %zu free voxels.\n", g.size_x, g.size_y, g.size_z,
                 g.free_codes.size());
}

namespace {

// Unit-cube corners of the six faces, in drawing order.
constexpr int face_dx[6] = {-1, 1, 0, 0, 0, 0};
constexpr int face_dy[6] = {0, 0, -1, 1, 0, 0};
constexpr int face_dz[6] = {0, 0, 0, 0, -1, 1};
// Row f lies on the side that the three offset tables point to at f. Its corners go round the
// face, so neighbours in the row share an edge.
constexpr float face_corners[6][4][3] = {
    {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
};

} // namespace

std::vector<glm::vec3> VolumeAgent::debug_lines() const
{
    const VoxelGrid& g = impl_->grid;
    std::vector<glm::vec3> lines;
    // z is the height axis here, so only z uses cell_height.
    const glm::vec3 scale(g.cell_size, g.cell_size, g.cell_height);
    for (std::uint64_t code : g.free_codes) {
        const glm::ivec3 v = voxel_from_code(code);
        // The voxel's lowest corner, not its centre, because the face corners run from 0 to 1.
        const glm::vec3 c = g.origin + glm::vec3(v) * scale;
        for (int f = 0; f < 6; ++f) {
            // A face between two open voxels is skipped, which leaves just the outer surface of
            // the free space.
            if (g.is_open(v.x + face_dx[f], v.y + face_dy[f], v.z + face_dz[f]))
                continue;
            glm::vec3 k[4];
            for (int i = 0; i < 4; ++i)
                k[i] = c + glm::vec3(face_corners[f][i][0], face_corners[f][i][1], face_corners[f][i][2]) * scale;
            // Four segments as point pairs, the last one closing the loop back to corner 0.
            lines.insert(lines.end(), {k[0], k[1], k[1], k[2], k[2], k[3], k[3], k[0]});
        }
    }
    return lines;
}

std::vector<glm::vec3> VolumeAgent::path_voxels(const std::vector<glm::vec3>& path) const
{
    const VoxelGrid& g = impl_->grid;
    std::vector<glm::vec3> lines;
    if (path.empty() || g.empty())
        return lines;
    // Path points are taken as voxel centres, so each box extends half a cell to every side.
    const float hx = g.cell_size * 0.5f, hz = g.cell_height * 0.5f;
    // A box has 12 edges with two points each.
    lines.reserve(path.size() * 24);
    for (const glm::vec3& p : path) {
        const glm::vec3 b0 = p + glm::vec3(-hx, -hx, -hz), b1 = p + glm::vec3(hx, -hx, -hz);
        const glm::vec3 b2 = p + glm::vec3(hx, hx, -hz), b3 = p + glm::vec3(-hx, hx, -hz);
        const glm::vec3 t0 = p + glm::vec3(-hx, -hx, hz), t1 = p + glm::vec3(hx, -hx, hz);
        const glm::vec3 t2 = p + glm::vec3(hx, hx, hz), t3 = p + glm::vec3(-hx, hx, hz);
        // The bottom ring comes first, then the top ring, then the four uprights that join them.
        lines.insert(lines.end(),
                     {b0, b1, b1, b2, b2, b3, b3, b0, t0, t1, t1, t2, t2, t3, t3, t0, b0, t0, b1, t1, b2, t2, b3, t3});
    }
    return lines;
}

std::vector<float> VolumeAgent::free_voxel_centers() const
{
    const VoxelGrid& g = impl_->grid;
    std::vector<float> centers;
    centers.reserve(g.free_codes.size() * 3);
    for (std::uint64_t code : g.free_codes) {
        const glm::vec3 c = g.voxel_center(voxel_from_code(code));
        centers.insert(centers.end(), {c.x, c.y, c.z});
    }
    return centers;
}

std::vector<glm::vec3> VolumeAgent::find_path(const glm::vec3& start, const glm::vec3& goal) const
{
    const VoxelGrid& g = impl_->grid;
    if (g.empty())
        return {};
    // An empty result counts as failure and starts A* from scratch, so a goal that neither can
    // reach costs both searches.
    std::vector<glm::vec3> path = jps_search(g, start, goal);
    if (path.empty())
        path = astar_search(g, start, goal);
    return path;
}

std::vector<glm::vec3> VolumeAgent::find_path_astar(const glm::vec3& start, const glm::vec3& goal) const
{
    const VoxelGrid& g = impl_->grid;
    if (g.empty())
        return {};
    return astar_search(g, start, goal);
}

std::vector<glm::vec3> VolumeAgent::find_path_smooth(const glm::vec3& start, const glm::vec3& goal) const
{
    const VoxelGrid& g = impl_->grid;
    if (g.empty())
        return {};
    std::lock_guard<std::mutex> lock(volume_search_mutex);
    std::vector<glm::vec3> raw = jps_search(g, start, goal);
    if (raw.empty())
        raw = astar_search(g, start, goal);
    // The smoothing pass runs first and its output is what gets straightened; the two are not
    // interchangeable calls on the raw path.
    return straighten_voxel_path(g, smooth_voxel_path(g, raw));
}

// Runs the two passes of find_path_smooth on a path the caller already has, against the current
// grid and without a search.
std::vector<glm::vec3> VolumeAgent::smooth_path(const std::vector<glm::vec3>& path) const
{
    return straighten_voxel_path(impl_->grid, smooth_voxel_path(impl_->grid, path));
}

} // namespace nav
