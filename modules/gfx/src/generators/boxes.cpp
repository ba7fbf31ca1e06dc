// Axis-aligned boxes around the origin: solid with a normal, tangent and texture corners per
// face, skinned for two bones, or as their twelve edges.

#include "gfx/buffer_generators.hpp"

#include <array>
#include <cstddef>

#include "generator_steps.hpp"

namespace gfx {

namespace {

// One box vertex as signs of the half extents, with its face's normal, tangent and texture corner.
struct BoxCorner {
    // Components are -1 or 1, so a componentwise product with the half extents gives the position.
    glm::vec3 sign;
    glm::vec3 normal;
    glm::vec3 tangent;
    glm::vec2 texcoord;
};

// Unit axes, used as normals and as tangents; in the table below a face's tangent is always
// perpendicular to its normal.
constexpr glm::vec3 neg_z{0, 0, -1}, pos_z{0, 0, 1}, neg_y{0, -1, 0}, pos_y{0, 1, 0}, neg_x{-1, 0, 0}, pos_x{1, 0, 0};

// Four vertices per face: bottom, top, -y, +y, -x, +x.
constexpr std::array<BoxCorner, 24> box_corners{{
    {{-1, -1, -1}, neg_z, pos_y, {0, 1}}, {{1, -1, -1}, neg_z, pos_y, {0, 0}},  {{1, 1, -1}, neg_z, pos_y, {1, 0}},
    {{-1, 1, -1}, neg_z, pos_y, {1, 1}},  {{-1, -1, 1}, pos_z, pos_y, {0, 0}},  {{1, -1, 1}, pos_z, pos_y, {0, 1}},
    {{1, 1, 1}, pos_z, pos_y, {1, 1}},    {{-1, 1, 1}, pos_z, pos_y, {1, 0}},   {{-1, -1, -1}, neg_y, pos_x, {0, 1}},
    {{1, -1, -1}, neg_y, pos_x, {1, 1}},  {{1, -1, 1}, neg_y, pos_x, {1, 0}},   {{-1, -1, 1}, neg_y, pos_x, {0, 0}},
    {{-1, 1, -1}, pos_y, neg_x, {1, 1}},  {{1, 1, -1}, pos_y, neg_x, {0, 1}},   {{1, 1, 1}, pos_y, neg_x, {0, 0}},
    {{-1, 1, 1}, pos_y, neg_x, {1, 0}},   {{-1, -1, -1}, neg_x, neg_y, {1, 1}}, {{-1, 1, -1}, neg_x, neg_y, {0, 1}},
    {{-1, 1, 1}, neg_x, neg_y, {0, 0}},   {{-1, -1, 1}, neg_x, neg_y, {1, 0}},  {{1, -1, -1}, pos_x, pos_y, {0, 1}},
    {{1, 1, -1}, pos_x, pos_y, {1, 1}},   {{1, 1, 1}, pos_x, pos_y, {1, 0}},    {{1, -1, 1}, pos_x, pos_y, {0, 0}},
}};

// Two triangles for each run of four vertices in box_corners, wound counter-clockwise seen from
// outside. The numbers depend on the order of that table: reordering its rows turns faces inside
// out or joins corners of different faces.
const Buffer::Indices& box_indices()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid for
    // callers.
    static const Buffer::Indices indices{0,  3,  2,  0,  2,  1,  4,  5,  6,  4,  6,  7,  8,  9,  10, 8,  10, 11,
                                         12, 15, 14, 12, 14, 13, 16, 19, 18, 16, 18, 17, 20, 21, 22, 20, 22, 23};
    return indices;
}

} // namespace

Buffer* BufferGenerators::insert_procedural_box_solid(glm::vec3 half_extents, const std::string& name, const Path& path)
{
    Buffer* buffer = detail::request_buffer(name, Buffer::TRIANGLES, path);
    Buffer::Vec3s positions, normals, tangents;
    Buffer::Vec2s texcoords;
    // The four arrays grow in step, so entry i of each describes vertex i, as the indices expect.
    // Half extents (1, 2, 3) put the first corner at (-1, -2, -3).
    for (const BoxCorner& corner : box_corners) {
        positions.push_back(corner.sign * half_extents);
        normals.push_back(corner.normal);
        tangents.push_back(corner.tangent);
        texcoords.push_back(corner.texcoord);
    }
    buffer->insert_positions(positions);
    buffer->insert_normals(normals);
    buffer->insert_tangents(tangents);
    buffer->insert_texcoords(texcoords);
    buffer->insert_indices(box_indices());
    return buffer;
}

Buffer* BufferGenerators::insert_procedural_box_skinned(glm::vec3 half_extents, const std::string& name,
                                                        const Path& path)
{
    // The solid box comes complete with its indices; bones and weights are added to that same
    // buffer, one entry per vertex in the order of box_corners.
    Buffer* buffer = insert_procedural_box_solid(half_extents, name, path);
    Buffer::Vec4s weights;
    // The 12 vertices with z below the centre follow bone 0 fully, the 12 above it bone 1. Only
    // the side faces have both kinds, so the blend between the bones happens along their height.
    for (const BoxCorner& corner : box_corners)
        weights.push_back(corner.sign.z < 0.0f ? glm::vec4(1, 0, 0, 0) : glm::vec4(0, 1, 0, 0));
    // Every vertex names the same bones, 0 and 1; the weights alone decide which one moves it. The
    // last two slots also name bone 0, but have weight 0.
    buffer->insert_bones(Buffer::Bones(box_corners.size(), glm::uvec4(0, 1, 0, 0)));
    buffer->insert_weights(weights);
    return buffer;
}

Buffer* BufferGenerators::insert_procedural_box_wireframe(glm::vec3 half_extents, const std::string& name,
                                                          const Path& path)
{
    // Drawn without indices: 12 edges as separate segments make 24 positions.
    Buffer* buffer = detail::request_buffer(name, Buffer::LINES, path);
    const float x = half_extents.x, y = half_extents.y, z = half_extents.z;
    // The bottom square's corners; the top square and the vertical edges reuse them.
    const std::array<glm::vec2, 4> square{{{-x, -y}, {x, -y}, {x, y}, {-x, y}}};
    Buffer::Vec3s positions;
    // Four edges at the bottom, then four at the top. The modulo closes the square: i = 3 joins
    // corner 3 to corner 0.
    for (const float level : {-z, z})
        for (std::size_t i = 0; i < square.size(); ++i)
            detail::append_segment(positions, glm::vec3(square[i], level),
                                   glm::vec3(square[(i + 1) % square.size()], level));
    for (const glm::vec2& corner : square)
        detail::append_segment(positions, glm::vec3(corner, -z), glm::vec3(corner, z));
    buffer->insert_positions(positions);
    return buffer;
}

} // namespace gfx
