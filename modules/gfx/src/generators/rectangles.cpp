// Rectangles in z = 0 facing +z, filled or outlined.

#include "gfx/buffer_generators.hpp"

#include "generator_steps.hpp"

namespace gfx {

namespace {

// Corners counter-clockwise from the one at (-negative.x, -negative.y).
Buffer* insert_rectangle(glm::vec2 positive, glm::vec2 negative, Buffer::PrimitiveType type,
                         const Buffer::Indices& indices, const std::string& name, const BufferGenerators::Path& path)
{
    // The type and the indices have to agree, since nothing here checks them: triples for
    // TRIANGLES, pairs for LINES.
    Buffer* buffer = detail::request_buffer(name, type, path);
    buffer->insert_indices(indices);
    // Both extents are distances from the origin, and the negative one is negated here. Positive
    // (2, 1) with negative (1, 3) spans x from -1 to 2 and y from -3 to 1.
    buffer->insert_positions({{-negative.x, -negative.y, 0.0f},
                              {positive.x, -negative.y, 0.0f},
                              {positive.x, positive.y, 0.0f},
                              {-negative.x, positive.y, 0.0f}});
    // One normal for each of the four corners; the count has to follow the positions.
    buffer->insert_normals(Buffer::Vec3s(4, glm::vec3(0.0f, 0.0f, 1.0f)));
    // In the order of the positions, so the texture covers the whole rectangle once, whatever its
    // size and wherever the origin lies in it.
    buffer->insert_texcoords({{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
    return buffer;
}

// Two triangles sharing the diagonal from corner 0 to corner 2, both counter-clockwise seen from
// +z, in keeping with the normal.
const Buffer::Indices& filled_indices()
{
    static const Buffer::Indices indices{0, 1, 2, 0, 2, 3};
    return indices;
}

// One index pair per edge; the last pair, 3 and 0, closes the outline.
const Buffer::Indices& outline_indices()
{
    static const Buffer::Indices indices{0, 1, 1, 2, 2, 3, 3, 0};
    return indices;
}

} // namespace

// The same extent on both sides centres the rectangle on the origin, so half_size (1, 1) is 2 wide
// and 2 high.
Buffer* BufferGenerators::insert_procedural_rectangle(glm::vec2 half_size, const std::string& name, const Path& path)
{
    return insert_rectangle(half_size, half_size, Buffer::TRIANGLES, filled_indices(), name, path);
}

// The positive extent comes first. Both have the same type, so swapped arguments still compile and
// mirror the rectangle through the origin.
Buffer* BufferGenerators::insert_procedural_rectangle_variable(glm::vec2 positive_extent, glm::vec2 negative_extent,
                                                               const std::string& name, const Path& path)
{
    return insert_rectangle(positive_extent, negative_extent, Buffer::TRIANGLES, filled_indices(), name, path);
}

Buffer* BufferGenerators::insert_procedural_rectangle_wireframe(glm::vec2 half_size, const std::string& name,
                                                                const Path& path)
{
    return insert_rectangle(half_size, half_size, Buffer::LINES, outline_indices(), name, path);
}

Buffer* BufferGenerators::insert_procedural_rectangle_variable_wireframe(glm::vec2 positive_extent,
                                                                         glm::vec2 negative_extent,
                                                                         const std::string& name, const Path& path)
{
    return insert_rectangle(positive_extent, negative_extent, Buffer::LINES, outline_indices(), name, path);
}

} // namespace gfx
