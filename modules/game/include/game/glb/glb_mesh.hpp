#pragma once

// Triangle meshes read from GLB files for the benchmarks' visuals and navigation inputs.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace gam {

inline constexpr glm::vec3 glb_default_color{0.7f, 0.7f, 0.7f};

// Every primitive read, in file order; indices already point into `positions`.
struct GlbMeshData {
    std::vector<glm::vec3> positions;
    // Only primitives with normals add to this, so it may be shorter than `positions`.
    std::vector<glm::vec3> normals;
    std::vector<std::uint32_t> indices;
    glm::vec3 color = glb_default_color;
};

// The same, with the flat arrays that navigation mesh data takes.
struct GlbNavMeshData {
    std::vector<float> vertices;
    std::vector<std::int32_t> nav_indices;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<std::uint32_t> indices;
    glm::vec3 color = glb_default_color;
};

// Reads the GLB at `path` (relative to the working directory) and appends its primitives.
// Node transforms are not applied and every primitive is taken as a triangle list. A primitive
// without a float VEC3 "POSITION", or with a "NORMAL" that is not one, or whose accessors reach
// outside their data, is skipped; one whose indices are unusable (another component type, out
// of range, or a value at or above its vertex count) adds its vertices but no triangles.
// A file that cannot be read prints "load_glb_buffer: '<path>': <reason>". True when at least
// one position was read.
bool load_glb_buffer(const std::string& path, GlbMeshData& data);

// As load_glb_buffer, also filling the flat arrays; its failure line is
// "[nav_gen_bench] parse_glb failed: '<path>': <reason>".
bool parse_glb(const std::string& path, GlbNavMeshData& data);

namespace detail {

// The reading shared by both entries: from bytes, appending to the arrays given. False with a
// reason when the container or its model is unusable.
struct GlbMeshSink {
    std::vector<glm::vec3>& positions;
    std::vector<glm::vec3>& normals;
    std::vector<std::uint32_t>& indices;
    glm::vec3& color;
};
bool read_glb_mesh(const std::vector<std::uint8_t>& bytes, GlbMeshSink sink, std::string& error);

} // namespace detail

} // namespace gam
