#pragma once

// Steps shared by the mesh generators.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"

namespace gfx::detail {

// Radii, lengths and heights must exceed this (tested strictly, in single precision).
inline constexpr float min_extent = 1e-4f;

inline Buffer* request_buffer(const std::string& name, Buffer::PrimitiveType type, const std::vector<std::string>& path)
{
    return buffer_system()->insert_buffer(name, type, path);
}

// A polyline as independent line segments: the first point, every further point twice and a
// closing point, so that neighbours pair up into segments. point(k) gives the points 1 .. count.
template <typename Point>
void append_doubled_polyline(Buffer::Vec3s& out, const glm::vec3& first, std::size_t count, Point point,
                             const glm::vec3& closing)
{
    out.push_back(first);
    for (std::size_t k = 1; k <= count; ++k) {
        const glm::vec3 p = point(k);
        out.push_back(p);
        out.push_back(p);
    }
    out.push_back(closing);
}

// Triangles with normals and texture coordinates, built in local arrays and copied into the
// buffer once, positions first and indices last.
struct TexturedMesh {
    Buffer::Vec3s positions, normals;
    Buffer::Vec2s texcoords;
    Buffer::Indices indices;

    std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(positions.size()); }
    void add_vertex(const glm::vec3& position, const glm::vec3& normal, const glm::vec2& texcoord)
    {
        positions.push_back(position);
        normals.push_back(normal);
        texcoords.push_back(texcoord);
    }
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) { indices.insert(indices.end(), {a, b, c}); }

    Buffer* store(const std::string& name, const std::vector<std::string>& path) const
    {
        Buffer* buffer = request_buffer(name, Buffer::TRIANGLES, path);
        buffer->insert_positions(positions);
        buffer->insert_normals(normals);
        buffer->insert_texcoords(texcoords);
        buffer->insert_indices(indices);
        return buffer;
    }
};

inline void append_segment(Buffer::Vec3s& out, const glm::vec3& a, const glm::vec3& b)
{
    out.push_back(a);
    out.push_back(b);
}

} // namespace gfx::detail
