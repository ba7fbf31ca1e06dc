// Cylinders around the z axis: a closed solid (side band and two discs) and its wireframe.

#include "gfx/buffer_generators.hpp"

#include "round_steps.hpp"

namespace gfx {

// Takes half the height, while the wireframe takes the whole: a solid made with 1 matches a
// wireframe made with 2.
Buffer* BufferGenerators::insert_procedural_cylinder_solid(float radius, float half_height, std::uint8_t segments,
                                                           const std::string& name, const Path& path)
{
    detail::check_round_solid(radius, half_height, segments);
    detail::TexturedMesh mesh;
    const float m = segments;
    // Vertices go in pairs, bottom at index 2i and top at 2i + 1, which the triangles below rely
    // on. The extra pair at i = segments carries u = 1, so the texture ends there instead of
    // jumping back to 0.
    for (std::uint32_t i = 0; i <= segments; ++i) {
        const detail::RimPoint p = detail::rim_point(i, segments);
        const glm::vec3 normal(p.c, p.s, 0.0f);
        mesh.add_vertex({radius * p.c, radius * p.s, -half_height}, normal, {static_cast<float>(i) / m, 0.0f});
        mesh.add_vertex({radius * p.c, radius * p.s, half_height}, normal, {static_cast<float>(i) / m, 1.0f});
    }
    // Each step splits one side quad in two: j = 0 gives (0, 2, 1) and (1, 2, 3). The last step
    // reaches index 2 * segments + 1, the top vertex of the extra pair.
    for (std::uint32_t j = 0; j < segments; ++j) {
        mesh.add_triangle(2 * j, 2 * j + 2, 2 * j + 1);
        mesh.add_triangle(2 * j + 1, 2 * j + 2, 2 * j + 3);
    }
    // The discs come after the band, whose triangles count their indices from 0.
    detail::append_disc(mesh, radius, half_height, true, segments);
    detail::append_disc(mesh, radius, -half_height, false, segments);
    return mesh.store(name, path);
}

Buffer* BufferGenerators::insert_procedural_cylinder_wireframe(float radius, float height, std::uint8_t segments,
                                                               const std::string& name, const Path& path)
{
    detail::check_round_solid(radius, height, segments);
    const float h = height / 2.0f;
    const auto rim = [&](std::uint32_t i, float z) {
        const detail::RimPoint p = detail::rim_point(i, segments);
        return glm::vec3(radius * p.c, radius * p.s, z);
    };
    // With 4 segments this collects 5 uprights and two rims of 4 edges, 26 positions in all.
    Buffer::Vec3s positions;
    for (std::uint32_t i = 0; i <= segments; ++i)
        detail::append_segment(positions, rim(i, -h), rim(i, h));
    for (const float z : {h, -h})
        for (std::uint32_t i = 0; i < segments; ++i)
            detail::append_segment(positions, rim(i, z), rim(i + 1, z));

    Buffer* buffer = detail::request_buffer(name, Buffer::LINES, path);
    buffer->insert_positions(positions);
    return buffer;
}

} // namespace gfx
