// Spheres of latitude rings and longitude segments around two poles, and their wireframe of
// three great circles. Resolution 1 is the octahedron ("diamond").

#include "gfx/buffer_generators.hpp"

#include <cmath>
#include <cstdint>

#include "generator_steps.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

// A quarter turn in single precision, divided into resolution steps.
float quarter_step(std::uint8_t resolution) { return 1.5707964f / static_cast<float>(resolution); }

// The expected counts are 16-bit values that wrap: from resolution 38 upward the built arrays
// no longer match them and the final checks refuse the mesh before any buffer exists.
struct SphereCounts {
    std::uint16_t segments, rings, vertices, indices;
};

// With r for the resolution there are 4r segments round the axis and 2r - 1 rings, and the two
// poles are the extra vertices. The triangle sum is two per quad between neighbouring rings plus
// one per segment at each pole. Resolution 2 gives 8 segments, 3 rings, 26 vertices, 48 triangles
// and 144 indices.
SphereCounts sphere_counts(std::uint8_t resolution)
{
    SphereCounts counts{};
    counts.segments = static_cast<std::uint16_t>(4 * resolution);
    counts.rings = static_cast<std::uint16_t>(2 * resolution - 1);
    counts.vertices = static_cast<std::uint16_t>(counts.rings * counts.segments + 2);
    const auto triangles = static_cast<std::uint16_t>((2 * counts.rings - 2) * counts.segments + 2 * counts.segments);
    // Resolution 37 gives 64824, which still fits; at 38 the 68400 is stored as 2864.
    counts.indices = static_cast<std::uint16_t>(3 * triangles);
    return counts;
}

// Rings go in from south to north, each without repeating its first vertex at the end, then the
// south pole and the north pole. append_sphere_indices computes its indices from exactly this
// order.
void append_sphere_vertices(float radius, std::uint8_t resolution, const SphereCounts& counts, Buffer::Vec3s& positions,
                            Buffer::Vec3s& normals)
{
    const float step = quarter_step(resolution);
    for (std::uint32_t ring = 0; ring < counts.rings; ++ring) {
        // The ring is made signed before the subtraction because the southern rings come out
        // negative: resolution 2 gives -1, 0 and 1 steps, which is -45, 0 and 45 degrees.
        const float latitude = static_cast<float>(static_cast<int>(ring) - (resolution - 1)) * step;
        for (std::uint32_t segment = 0; segment < counts.segments; ++segment) {
            const float longitude = static_cast<float>(segment) * step;
            const glm::vec3 unit(std::cos(longitude) * std::cos(latitude), std::sin(longitude) * std::cos(latitude),
                                 std::sin(latitude));
            positions.push_back(radius * unit);
            normals.push_back(unit);
        }
    }
    positions.emplace_back(0.0f, 0.0f, -radius);
    normals.emplace_back(0.0f, 0.0f, -1.0f);
    positions.emplace_back(0.0f, 0.0f, radius);
    normals.emplace_back(0.0f, 0.0f, 1.0f);
}

// Joins a fan at the south pole, two triangles per quad between rings and a fan at the north pole,
// all wound counterclockwise as seen from outside.
void append_sphere_indices(const SphereCounts& counts, Buffer::Indices& indices)
{
    const std::uint32_t segments = counts.segments;
    const std::uint32_t south = counts.vertices - 2u, north = counts.vertices - 1u;
    // Closes the ring by joining segment 0 to the last one; a plain s - 1 would wrap around at
    // zero.
    const auto previous = [segments](std::uint32_t s) { return s == 0 ? segments - 1 : s - 1; };
    for (std::uint32_t s = 0; s < segments; ++s)
        indices.insert(indices.end(), {s, previous(s), south});
    // A single ring, as at resolution 1, has no band above it, and both pole fans then share that
    // ring.
    for (std::uint32_t ring = 0; ring + 1 < counts.rings; ++ring) {
        const std::uint32_t below = ring * segments, above = below + segments;
        for (std::uint32_t s = 0; s < segments; ++s) {
            const std::uint32_t p = previous(s);
            indices.insert(indices.end(), {below + p, below + s, above + s, below + p, above + s, above + p});
        }
    }
    // First vertex of the northernmost ring: 26 - 8 - 2 = 16 at resolution 2, and 0 at resolution
    // 1.
    const std::uint32_t last_ring = counts.vertices - segments - 2u;
    for (std::uint32_t s = 0; s < segments; ++s)
        indices.insert(indices.end(), {last_ring + previous(s), last_ring + s, north});
}

} // namespace

Buffer* BufferGenerators::insert_procedural_sphere_solid(float radius, std::uint8_t resolution, const std::string& name,
                                                         const Path& path)
{
    ASSUMPTION(radius > detail::min_extent);
    // Zero would divide by zero in quarter_step and turn the ring count of -1 into 65535.
    ASSUMPTION(resolution != 0);
    const SphereCounts counts = sphere_counts(resolution);

    Buffer::Vec3s positions, normals;
    positions.reserve(counts.vertices);
    normals.reserve(counts.vertices);
    append_sphere_vertices(radius, resolution, counts, positions, normals);
    INVARIANT(positions.size() == counts.vertices && normals.size() == counts.vertices);

    Buffer::Indices indices;
    indices.reserve(counts.indices);
    append_sphere_indices(counts, indices);
    INVARIANT(indices.size() == counts.indices);

    Buffer* buffer = detail::request_buffer(name, Buffer::TRIANGLES, path);
    buffer->insert_positions(positions);
    buffer->insert_normals(normals);
    buffer->insert_indices(indices);
    return buffer;
}

Buffer* BufferGenerators::insert_procedural_sphere_wireframe(float radius, std::uint8_t resolution,
                                                             const std::string& name, const Path& path)
{
    ASSUMPTION(radius > detail::min_extent);
    ASSUMPTION(resolution != 0);
    const std::size_t circle_points = 8u * resolution;
    Buffer::Vec3s positions;
    positions.reserve(3 * circle_points);

    // A quarter of the circle in z = 0, mirrored into the other three quarters.
    const float step = quarter_step(resolution);
    // Both ends of the arc are given exactly instead of through cos and sin, whose rounding would
    // leave the mirrored quarters slightly apart where they meet the axes.
    detail::append_doubled_polyline(positions, {radius, 0.0f, 0.0f}, resolution - 1u,
                                    [&](std::size_t k) {
                                        const float angle = static_cast<float>(k) * step;
                                        return glm::vec3(radius * std::cos(angle), radius * std::sin(angle), 0.0f);
                                    },
                                    {0.0f, radius, 0.0f});
    // The count is fixed before the loop because the vector grows inside it; otherwise the
    // mirrored points would be mirrored again without end.
    for (std::size_t i = 0, count = positions.size(); i < count; ++i) {
        const glm::vec3 p = positions[i];
        positions.emplace_back(-p.x, p.y, 0.0f);
    }
    for (std::size_t i = 0, count = positions.size(); i < count; ++i) {
        const glm::vec3 p = positions[i];
        positions.emplace_back(p.x, -p.y, 0.0f);
    }
    // The quarter holds both ends of each of its resolution lines, so 2 * resolution points, and
    // the two mirrorings double that twice: 2, 4, then 8 at resolution 1.
    INVARIANT(positions.size() == circle_points);

    // The same circle turned into the planes y = 0 and x = 0.
    for (std::size_t i = 0; i < circle_points; ++i) {
        const glm::vec3 p = positions[i];
        positions.emplace_back(p.x, 0.0f, p.y);
    }
    // Stops at circle_points, not at the current size, so that this circle too is made from the
    // first one.
    for (std::size_t i = 0; i < circle_points; ++i) {
        const glm::vec3 p = positions[i];
        positions.emplace_back(0.0f, p.x, p.y);
    }

    Buffer* buffer = detail::request_buffer(name, Buffer::LINES, path);
    buffer->insert_positions(positions);
    return buffer;
}

// Gives 6 vertices and 24 indices. The faces share their corners and the normals point away from
// the centre, so lighting blends across the edges instead of showing flat faces.
Buffer* BufferGenerators::insert_procedural_diamond_solid(float radius, const std::string& name, const Path& path)
{
    return insert_procedural_sphere_solid(radius, 1, name, path);
}

// Each circle shrinks to a square of four lines, and the three squares together are the
// octahedron's 12 edges.
Buffer* BufferGenerators::insert_procedural_diamond_wireframe(float radius, const std::string& name, const Path& path)
{
    return insert_procedural_sphere_wireframe(radius, 1, name, path);
}

} // namespace gfx
