// Guide lines: a coloured basis and the ground grid in z = 0.

#include "gfx/buffer_generators.hpp"

#include "generator_steps.hpp"

namespace gfx {

namespace {

constexpr glm::vec3 red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
constexpr glm::vec3 dark_grey{0.4f, 0.4f, 0.4f}, light_grey{0.5f, 0.5f, 0.5f};

// The lines x = ±d and y = ±d across the grid of half size x.
void append_grid_lines(Buffer::Vec3s& positions, float d, float x)
{
    for (const float c : {-d, d}) {
        detail::append_segment(positions, {-x, c, 0.0f}, {x, c, 0.0f});
        detail::append_segment(positions, {c, -x, 0.0f}, {c, x, 0.0f});
    }
}

void append_coloured_segment(Buffer::Vec3s& positions, Buffer::Vec3s& colors, const glm::vec3& a,
                             const glm::vec3& a_colour, const glm::vec3& b, const glm::vec3& b_colour)
{
    detail::append_segment(positions, a, b);
    detail::append_segment(colors, a_colour, b_colour);
}

} // namespace

Buffer* BufferGenerators::insert_procedural_basis(float scale, const std::string& name, const Path& path)
{
    Buffer* buffer = detail::request_buffer(name, Buffer::LINES, path);
    Buffer::Vec3s positions, colors;
    const glm::vec3 origin(0.0f);
    for (const glm::vec3& axis : {red, green, blue})
        append_coloured_segment(positions, colors, origin, axis, scale * axis, axis);
    buffer->insert_positions(positions);
    buffer->insert_colors(colors);
    return buffer;
}

Buffer* BufferGenerators::insert_procedural_grid(float half_size, const std::string& name, const Path& path)
{
    const float x = half_size, end = half_size + 0.5f;
    Buffer::Vec3s positions, colors;

    // Every unit line but the tenths, then the tenths in a lighter grey.
    int counter = 1;
    for (float d = 1.0f; d < end; d += 1.0f, ++counter)
        if (counter % 10 != 0)
            append_grid_lines(positions, d, x);
    colors.assign(positions.size(), dark_grey);
    for (float d = 10.0f; d < end; d += 10.0f)
        append_grid_lines(positions, d, x);
    colors.resize(positions.size(), light_grey);

    append_coloured_segment(positions, colors, {-x, 0, 0}, red, {x, 0, 0}, red);
    append_coloured_segment(positions, colors, {0, -x, 0}, green, {0, x, 0}, green);
    append_coloured_segment(positions, colors, {0, 0, -x}, blue, {0, 0, x}, blue);
    // The unit triangle between the axes, of the same size for any grid.
    append_coloured_segment(positions, colors, red, red, green, green);
    append_coloured_segment(positions, colors, green, green, blue, blue);
    append_coloured_segment(positions, colors, blue, blue, red, red);

    Buffer* buffer = detail::request_buffer(name, Buffer::LINES, path);
    buffer->insert_positions(positions);
    buffer->insert_colors(colors);
    return buffer;
}

} // namespace gfx
