#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

namespace nav {

class Heightfield;
struct VolumeSettings;

// Voxels are named by the Morton interleave of the low 21 bits of each coordinate.
inline constexpr std::uint64_t no_voxel = ~std::uint64_t(0);
// Each axis must stay below 2^21, or two voxels would share a code.
inline constexpr std::int64_t max_voxel_axis = std::int64_t(1) << 21;
// Largest grid a volume may have (voxels of the whole box). A voxel costs one mask byte, six
// bytes of straight runs, one depth byte, eight per free code and a few bytes during the build.
inline constexpr std::int64_t max_voxel_count = std::int64_t(1) << 24;
// Height steps the span heightfield can represent above the grid's bottom.
inline constexpr std::int64_t max_voxel_height_steps = 32767;

std::uint64_t spread_bits(std::uint32_t v);
std::uint32_t compact_bits(std::uint64_t c);
std::uint64_t voxel_code(std::int32_t x, std::int32_t y, std::int32_t z);
inline std::uint64_t voxel_code(const glm::ivec3& v) { return voxel_code(v.x, v.y, v.z); }
glm::ivec3 voxel_from_code(std::uint64_t code);

using VoxelCodeSet = std::unordered_set<std::uint64_t>;

// Free space of a voxel volume; z is up. Only the build writes it; every query reads it.
class VoxelGrid {
public:
    glm::vec3 origin{0.0f};   // world minimum corner of voxel (0, 0, 0)
    float cell_size = 0.0f;   // voxel edge along x and y
    float cell_height = 0.0f; // voxel edge along z
    std::int32_t size_x = 0;
    std::int32_t size_y = 0;
    std::int32_t size_z = 0;
    std::vector<std::uint64_t> free_codes; // ascending
    std::vector<std::uint8_t> free_mask;   // 1 = free, at x + size_x * (y + size_y * z)

    bool empty() const { return free_codes.empty(); }
    std::size_t voxel_count() const { return std::size_t(size_x) * std::size_t(size_y) * std::size_t(size_z); }

    bool in_bounds(std::int32_t x, std::int32_t y, std::int32_t z) const
    {
        return std::uint32_t(x) < std::uint32_t(size_x) && std::uint32_t(y) < std::uint32_t(size_y) &&
            std::uint32_t(z) < std::uint32_t(size_z);
    }
    std::size_t index(std::int32_t x, std::int32_t y, std::int32_t z) const
    {
        return std::size_t(x) + std::size_t(size_x) * (std::size_t(y) + std::size_t(size_y) * std::size_t(z));
    }
    // Only for voxels inside the grid.
    bool is_free(std::int32_t x, std::int32_t y, std::int32_t z) const { return free_mask[index(x, y, z)] != 0; }
    bool is_open(std::int32_t x, std::int32_t y, std::int32_t z) const
    {
        return in_bounds(x, y, z) && is_free(x, y, z);
    }
    bool is_open(const glm::ivec3& v) const { return is_open(v.x, v.y, v.z); }
    // Inside the grid and not free; outside the grid is neither open nor blocked.
    bool is_blocked(const glm::ivec3& v) const { return in_bounds(v.x, v.y, v.z) && !is_free(v.x, v.y, v.z); }

    glm::vec3 voxel_center(std::int32_t x, std::int32_t y, std::int32_t z) const;
    glm::vec3 voxel_center(const glm::ivec3& v) const { return voxel_center(v.x, v.y, v.z); }
    // Voxel of a world point, clamped into the grid; a non-finite coordinate maps to 0 on its axis.
    glm::ivec3 world_to_voxel(const glm::vec3& p) const;
    // First free voxel by Chebyshev shells around p's voxel (dz, dy, dx order within a shell), or
    // no_voxel; non-finite points find nothing.
    std::uint64_t nearest_free_voxel(const glm::vec3& p, int radius) const;

    // Move rule shared by every search: the target is open and, for a move along two or three
    // axes, so are the voxels it passes at its edges and corners.
    bool can_step(const glm::ivec3& voxel, const glm::ivec3& step) const;
    float step_cost(const glm::ivec3& step) const;

    // Jump-point search probes.
    bool jump(glm::ivec3 position, const glm::ivec3& direction, const glm::ivec3& goal, glm::ivec3& out) const;
    bool has_forced_neighbour(const glm::ivec3& position, const glm::ivec3& direction) const;

    // Precomputes the straight runs of every voxel, so that a straight jump costs one look-up
    // instead of a walk, and which voxels are deep in open space; the build calls it. Results are
    // the same with or without them.
    void prepare_jumps();
    // Per voxel and straight direction (+x, -x, +y, -y, +z, -z): the steps a straight walk can
    // take (low 7 bits, 127 = at least that many, walk on) and whether its last voxel is a jump
    // point (bit 7). Empty until prepare_jumps; any later change of the mask must clear it.
    std::vector<std::uint8_t> straight_runs;
    // Per voxel: 1 when it and its 26 neighbours are open, so that no neighbour can be forced
    // there. Filled with the runs and cleared with them.
    std::vector<std::uint8_t> deep_voxels;

    // Whether the segment stays inside the corridor's voxels (sampled at half the smaller edge).
    bool line_of_sight(const VoxelCodeSet& corridor, const glm::vec3& from, const glm::vec3& to) const;
};

// Checks the settings and the grid that the geometry would give before anything is allocated.
// Empty text when the build may proceed, otherwise one sentence (no prefix, no newline).
std::string check_volume_build(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                               const VolumeSettings& settings);

// Rasterises world geometry (z up) into a y-up span heightfield reaching 4 units above the highest
// vertex. Expects geometry that check_volume_build accepted.
Heightfield rasterize_volume_geometry(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                                      const VolumeSettings& settings);

// Free voxels outside the spans, eroded by r voxels (Chebyshev) against solids and the grid's faces.
VoxelGrid build_voxel_grid(const Heightfield& hf, float cell_height, std::int32_t r);

} // namespace nav
