// Cones around the z axis with the apex on +z: a closed solid (side fan and base disc) and its
// wireframe.

#include "gfx/buffer_generators.hpp"

#include <cmath>

#include "round_steps.hpp"

namespace gfx {

Buffer* BufferGenerators::insert_procedural_cone_solid(float radius, float height, std::uint8_t segments,
                                                       const std::string& name, const Path& path)
{
    detail::check_round_solid(radius, height, segments);
    const float slant = std::sqrt(radius * radius + height * height);
    const float outward = radius / slant, upward = height / slant;
    const float base = -height / 2.0f;
    detail::TexturedMesh mesh;
    // Runs to segments inclusive, so the rim has one vertex more than it has segments. The last
    // one carries u = 1 where the first has u = 0, which keeps the texture from running backwards
    // across the closing triangle. With 4 segments, u is 0, 0.25, 0.5, 0.75 and 1.
    for (std::uint32_t i = 0; i <= segments; ++i) {
        const detail::RimPoint p = detail::rim_point(i, segments);
        mesh.add_vertex({radius * p.c, radius * p.s, base}, {p.c * outward, p.s * outward, upward},
                        {static_cast<float>(i) / static_cast<float>(segments), 0.0f});
    }
    // Taken before the apex is added, so it is the apex's own index: with 8 segments the rim holds
    // 0 to 8 and the apex is 9.
    const std::uint32_t apex = mesh.vertex_count();
    mesh.add_vertex({0.0f, 0.0f, height / 2.0f}, {0.0f, 0.0f, 1.0f}, {0.5f, 1.0f});
    for (std::uint32_t i = 0; i < segments; ++i)
        mesh.add_triangle(i, i + 1, apex);
    // Gets the same radius and z as the rim, so that the disc closes the side fan.
    detail::append_disc(mesh, radius, base, false, segments);
    return mesh.store(name, path);
}

Buffer* BufferGenerators::insert_procedural_cone_wireframe(float radius, float height, std::uint8_t segments,
                                                           const std::string& name, const Path& path)
{
    detail::check_round_solid(radius, height, segments);
    const float base = -height / 2.0f;
    const auto rim = [&](std::uint32_t i) {
        const detail::RimPoint p = detail::rim_point(i, segments);
        return glm::vec3(radius * p.c, radius * p.s, base);
    };
    // Unindexed pairs: with 4 segments, 5 lines to the apex and 4 base edges, 18 positions in all.
    Buffer::Vec3s positions;
    for (std::uint32_t i = 0; i <= segments; ++i)
        detail::append_segment(positions, rim(i), {0.0f, 0.0f, height / 2.0f});
    // The last edge asks for rim(segments), so the rim index has to be valid one past the last
    // segment.
    for (std::uint32_t i = 0; i < segments; ++i)
        detail::append_segment(positions, rim(i), rim(i + 1));

    Buffer* buffer = detail::request_buffer(name, Buffer::LINES, path);
    buffer->insert_positions(positions);
    return buffer;
}

} // namespace gfx
