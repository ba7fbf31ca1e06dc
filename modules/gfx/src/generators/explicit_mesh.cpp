// Meshes from given triangles, flat shaded: every index triple gets three vertices of its own.

#include "gfx/buffer_generators.hpp"

#include <cmath>

#include <glm/geometric.hpp>

#include "generator_steps.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

// A triangle of no area (terrain meshes hold such) faces up instead of getting a NaN normal.
glm::vec3 face_normal(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    const glm::vec3 cross = glm::cross(b - a, c - a);
    const float length = glm::length(cross);
    if (!(length > 0.0f) || !std::isfinite(length))
        return {0.0f, 0.0f, 1.0f};
    return cross / length;
}

} // namespace

Buffer* BufferGenerators::insert_explicit(const Buffer::Vec3s& positions, const Buffer::Indices& indices,
                                          const std::string& name, const Path& path)
{
    ASSUMPTION(!positions.empty());
    ASSUMPTION(!indices.empty() && indices.size() % 3 == 0);
    detail::TexturedMesh mesh;
    for (std::size_t i = 0; i < indices.size(); i += 3) {
        // at() refuses an index past the positions before any buffer is asked for.
        const glm::vec3& a = positions.at(indices[i]);
        const glm::vec3& b = positions.at(indices[i + 1]);
        const glm::vec3& c = positions.at(indices[i + 2]);
        const glm::vec3 normal = face_normal(a, b, c);
        const std::uint32_t first = mesh.vertex_count();
        mesh.add_vertex(a, normal, {0.0f, 0.0f});
        mesh.add_vertex(b, normal, {1.0f, 0.0f});
        mesh.add_vertex(c, normal, {0.5f, 1.0f});
        mesh.add_triangle(first, first + 1, first + 2);
    }
    return mesh.store(name, path);
}

} // namespace gfx
