#pragma once

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

namespace nav {

// Parameters of one navigation-mesh build. Lengths are world units; the build turns them into
// grid units (see NavmeshBuildParams).
struct NavmeshSettings {
    float cell_size = 0.3f;
    float cell_height = 0.2f;
    float walkable_slope_angle = 45.0f;
    float agent_height = 2.0f;
    float agent_climb = 0.9f;
    float agent_radius = 0.6f;
    float max_edge_len = 12.0f;
    float max_simplification_error = 1.3f;
    float min_region_area = 8.0f;
    float merge_region_area = 20.0f;
    std::int32_t max_verts_per_poly = 6;
    float detail_sample_dist = 6.0f;
    float detail_sample_max_error = 1.0f;
    // Refuses a build whose spans are estimated to need more memory than this, in MiB.
    float max_build_mib = 1024.0f;
};

// Parameters of one voxel-volume build.
struct VolumeSettings {
    float cell_size = 0.5f;
    float cell_height = 0.5f;
    float agent_radius = 0.4f;
};

// Grid-unit parameters that a navmesh build derives from its settings. All arithmetic is single
// precision, as the stages expect (0.9 / 0.2 is exactly 4.5, so the climb is 4 cells).
struct NavmeshBuildParams {
    float cell_size = 0.0f;
    float cell_height = 0.0f;
    std::int32_t walkable_height = 0;   // ceil(agent_height / cell_height)
    std::int32_t walkable_climb = 0;    // floor(agent_climb / cell_height)
    std::int32_t walkable_radius = 0;   // ceil(agent_radius / cell_size)
    std::int32_t min_region_area = 0;   // trunc(min_region_area)^2
    std::int32_t merge_region_area = 0; // trunc(merge_region_area)^2
    std::int32_t max_edge_len = 0;      // trunc(max_edge_len / cell_size)
    float max_simplification_error = 0.0f;
    std::int32_t max_verts_per_poly = 0;
    float detail_sample_dist = 0.0f;      // detail_sample_dist * cell_size
    float detail_sample_max_error = 0.0f; // detail_sample_max_error * cell_height
    float walkable_slope_cos = 0.0f;      // cos(walkable_slope_angle * 0.017453292)
    std::int32_t border_size = 0;
};

// Derives the grid parameters. Only meaningful for settings that validate_navmesh_settings accepts.
NavmeshBuildParams derive_build_params(const NavmeshSettings& settings);

// Checks the settings before a build uses them as divisors and grid sizes. Returns an empty text
// when they are usable, otherwise one sentence naming the offending setting (no prefix, no newline).
std::string validate_navmesh_settings(const NavmeshSettings& settings);

// Checks the grid that the settings give over a navigation-space box (min, max): width, height
// and span storage must stay allocatable and addressable. Empty text when usable.
std::string validate_navmesh_grid(const NavmeshSettings& settings, const glm::vec3& bounds_min,
                                  const glm::vec3& bounds_max);

// Largest number of columns a navmesh grid may have (width * height).
inline constexpr std::int64_t max_navmesh_grid_columns = std::int64_t(1) << 26;
// Largest number of columns along one side: polygon vertices hold grid coordinates in 16 bits.
inline constexpr std::int64_t max_navmesh_grid_side = 65535;

} // namespace nav
