// Capsules: a cylinder of radius r between two hemispheres, of total height H along z.

#include "gfx/buffer_generators.hpp"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "generator_steps.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

void check_capsule(float radius, float height, std::uint8_t resolution)
{
    ASSUMPTION(radius > detail::min_extent);
    ASSUMPTION(height >= 2.0f * radius);
    ASSUMPTION(resolution != 0);
}

// A double-precision angle quotient, used in single precision.
float angle_step(double angle, int count) { return static_cast<float>(angle / count); }

// One row of sectors + 1 vertices (the last on the first) at latitude phi, shifted along z.
void append_capsule_row(float radius, float phi, float shift, int sectors, float sector_step, Buffer::Vec3s& positions,
                        Buffer::Vec3s& normals)
{
    for (int j = 0; j <= sectors; ++j) {
        const float theta = static_cast<float>(j) * sector_step;
        const glm::vec3 unit(std::cos(phi) * std::cos(theta), std::cos(phi) * std::sin(theta), std::sin(phi));
        positions.push_back(radius * unit + glm::vec3(0.0f, 0.0f, shift));
        normals.push_back(glm::normalize(radius * unit));
    }
}

} // namespace

Buffer* BufferGenerators::insert_procedural_capsule_solid(float radius, float height, std::uint8_t resolution,
                                                          const std::string& name, const Path& path)
{
    check_capsule(radius, height, resolution);
    const int sectors = 4 * resolution, stacks = 2 * resolution;
    const float half_length = (height - 2.0f * radius) / 2.0f;
    const float sector_step = angle_step(2.0 * std::numbers::pi, sectors);
    const float stack_step = angle_step(std::numbers::pi, stacks);
    const auto latitude = [stack_step](int row) {
        return static_cast<float>(std::numbers::pi / 2.0 - row * static_cast<double>(stack_step));
    };

    // Rows from the north pole down; the equator row comes twice, once per hemisphere.
    Buffer::Vec3s positions, normals;
    for (int row = 0; row <= resolution; ++row)
        append_capsule_row(radius, latitude(row), half_length, sectors, sector_step, positions, normals);
    for (int row = resolution; row <= stacks; ++row)
        append_capsule_row(radius, latitude(row), -half_length, sectors, sector_step, positions, normals);

    // Bands between consecutive rows; the first and the last are fans onto a pole row.
    Buffer::Indices indices;
    const auto row_size = static_cast<std::uint32_t>(sectors + 1);
    for (std::uint32_t band = 0; band <= static_cast<std::uint32_t>(stacks); ++band) {
        const std::uint32_t upper = band * row_size, lower = upper + row_size;
        for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(sectors); ++j) {
            if (band != 0)
                indices.insert(indices.end(), {upper + j, lower + j, upper + j + 1});
            if (band != static_cast<std::uint32_t>(stacks))
                indices.insert(indices.end(), {upper + j + 1, lower + j, lower + j + 1});
        }
    }

    Buffer* buffer = detail::request_buffer(name, Buffer::TRIANGLES, path);
    buffer->insert_positions(positions);
    buffer->insert_normals(normals);
    buffer->insert_indices(indices);
    return buffer;
}

Buffer* BufferGenerators::insert_procedural_capsule_wireframe(float radius, float height, std::uint8_t resolution,
                                                              const std::string& name, const Path& path)
{
    check_capsule(radius, height, resolution);
    // Four circle steps per resolution step must fit the 8-bit step counts: from 64 on they
    // would wrap to a circle of no steps.
    ASSUMPTION(resolution < 64);
    const int arc_steps = 2 * resolution, circle_steps = 2 * arc_steps;
    const float h = (height - 2.0f * radius) / 2.0f;
    const float circle_step = angle_step(2.0 * std::numbers::pi, circle_steps);
    const float arc_step = angle_step(std::numbers::pi, arc_steps);

    Buffer::Vec3s positions;
    for (const float z : {-h, h}) {
        const glm::vec3 start(radius, 0.0f, z);
        detail::append_doubled_polyline(
            positions, start, static_cast<std::size_t>(circle_steps),
            [&](std::size_t s) {
                const float angle = static_cast<float>(s) * circle_step;
                return glm::vec3(radius * std::cos(angle), radius * std::sin(angle), z);
            },
            start);
    }
    for (const glm::vec2 side :
         {glm::vec2(radius, 0.0f), glm::vec2(-radius, 0.0f), glm::vec2(0.0f, radius), glm::vec2(0.0f, -radius)})
        detail::append_segment(positions, glm::vec3(side, h), glm::vec3(side, -h));

    // Half circles over the caps in the planes y = 0 and x = 0, from their start point on; each
    // ends on a zero-length segment. The lower ones run from half a turn round.
    const auto append_arc = [&](bool in_y_plane, double offset, float z, const glm::vec3& start) {
        const auto point = [&](std::size_t s) {
            const auto angle = static_cast<float>(static_cast<double>(static_cast<float>(s) * arc_step) + offset);
            const float across = radius * std::cos(angle), up = radius * std::sin(angle) + z;
            return in_y_plane ? glm::vec3(across, 0.0f, up) : glm::vec3(0.0f, across, up);
        };
        const auto steps = static_cast<std::size_t>(arc_steps);
        detail::append_doubled_polyline(positions, start, steps, point, point(steps));
    };
    append_arc(true, 0.0, h, {radius, 0.0f, h});
    append_arc(false, 0.0, h, {0.0f, radius, h});
    append_arc(true, std::numbers::pi, -h, {-radius, 0.0f, -h});
    append_arc(false, std::numbers::pi, -h, {0.0f, -radius, -h});

    Buffer* buffer = detail::request_buffer(name, Buffer::LINES, path);
    buffer->insert_positions(positions);
    return buffer;
}

} // namespace gfx
