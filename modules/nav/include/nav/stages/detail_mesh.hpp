#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

namespace nav {

struct PolyMesh;
struct CompactHeightfield;

// Per polygon a small triangle mesh that follows the floor within the sample error.
struct DetailMesh {
    std::vector<std::uint32_t> meshes;   // per polygon: vertex base, vertex count, triangle base, triangle count
    std::vector<float> vertices;         // x, y, z world units; first vertex_count are used
    std::vector<std::uint8_t> triangles; // 3 sub-mesh-relative indices + edge flags; first triangle_count are used
    std::int32_t mesh_count = 0;
    std::int32_t vertex_count = 0;
    std::int32_t triangle_count = 0;
};

// Floor heights under one polygon, in cell heights; 0xffff marks an unset cell.
struct HeightPatch {
    static constexpr std::uint16_t unset = 0xffff;
    std::vector<std::uint16_t> data; // row by row along z
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::int32_t width = 0;
    std::int32_t depth = 0;
};

// sample_distance and max_error are world units. Throws std::runtime_error("NavMesh: ...").
DetailMesh build_detail_mesh(const PolyMesh& mesh, const CompactHeightfield& compact_field, float sample_distance,
                             float max_error);

// Stage internals, exposed for testing.

// Floor height (cell heights) under the local point; when its own cell is unset, the set cell
// nearest within `radius` rings whose height is closest to the point's y. Nothing when none is set.
std::optional<std::uint16_t> sample_height(const glm::vec3& local, float inverse_cell_size, float cell_height,
                                           std::int32_t radius, const HeightPatch& patch);
float jitter_x(std::int32_t i);
float jitter_z(std::int32_t i);

} // namespace nav
