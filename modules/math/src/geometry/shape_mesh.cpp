// Vertex and triangle lists of the solid kinds: 8 segments about the z axis, and for the sphere
// and the capsule 7 bands from pole to pole. Angles are taken in single precision.

#include <cmath>

#include "math/constants.hpp"
#include "math/geometry/shape.hpp"
#include "utils/assumptions.hpp"

namespace geometry {

namespace {

// The index formulas below and the literal 8 in segment_direction assume this value, so it cannot
// be changed alone.
constexpr int segments = 8;
constexpr int rings = 6;

// Wraps the last segment to the first, so 7 gives 0 and every ring closes without a duplicated
// seam vertex.
std::size_t next_segment(std::size_t j) { return (j + 1) % segments; }

glm::vec2 segment_direction(int j)
{
    const float phi = two_pi * static_cast<float>(j) / 8.0f;
    return glm::vec2(std::cos(phi), std::sin(phi));
}

// Poles at +-(r + lift) and six rings; the upper three rings are raised by lift and the lower
// three lowered by it (a sphere has lift 0, a capsule half its straight part).
std::vector<glm::vec3> banded_vertices(float r, float lift)
{
    // Layout that banded_indices relies on: 0 is the +z pole, ring i holds 1 + 8i to 8 + 8i, and
    // 49 is the -z pole.
    std::vector<glm::vec3> vertices;
    vertices.reserve(2 + rings * segments);
    vertices.emplace_back(0.0f, 0.0f, r + lift);
    for (int i = 0; i < rings; ++i) {
        // Rings sit at i + 1 sevenths of the half turn, so none of them falls on a pole, where its
        // 8 points would collapse into one. Ring 0 lies at pi / 7 and ring 5 at 6 pi / 7.
        const float theta = pi * static_cast<float>(i + 1) / 7.0f;
        const float z = r * std::cos(theta) + (i < rings / 2 ? lift : -lift);
        for (int j = 0; j < segments; ++j)
            vertices.emplace_back(segment_direction(j) * (r * std::sin(theta)), z);
    }
    vertices.emplace_back(0.0f, 0.0f, -(r + lift));
    ASSUMPTION(vertices.size() == 2 + rings * segments);
    return vertices;
}

// Depends only on the vertex order, not on radius or lift, which is why the sphere and the capsule
// share it. Each triangle is wound counter-clockwise seen from outside.
std::vector<IndexTriple> banded_indices()
{
    std::vector<IndexTriple> triples;
    triples.reserve(2 * segments * rings);
    constexpr std::size_t south = 1 + rings * segments;
    for (std::size_t j = 0; j < segments; ++j)
        triples.push_back({0, 1 + j, 1 + next_segment(j)});
    // Five bands join the six rings. Each quad has a and b on the upper ring with c and d below
    // them, and is split along the diagonal c-b. For i = 0, j = 7: a = 8, b = 1, c = 16, d = 9.
    for (std::size_t i = 0; i + 1 < rings; ++i) {
        for (std::size_t j = 0; j < segments; ++j) {
            const std::size_t a = 1 + segments * i + j;
            const std::size_t b = 1 + segments * i + next_segment(j);
            const std::size_t c = a + segments;
            const std::size_t d = b + segments;
            triples.push_back({a, c, b});
            triples.push_back({c, d, b});
        }
    }
    constexpr std::size_t last_ring = 1 + segments * (rings - 1);
    // The neighbour comes before the point itself, the reverse of the fan at the other pole, so
    // that the normals point down.
    for (std::size_t j = 0; j < segments; ++j)
        triples.push_back({south, last_ring + next_segment(j), last_ring + j});
    // 8 triangles at each pole and 5 * 16 between the rings make 96.
    ASSUMPTION(triples.size() == 2 * segments * rings);
    return triples;
}

// A ring of 8 points of radius r at height z.
void append_ring(std::vector<glm::vec3>& vertices, float r, float z)
{
    for (int j = 0; j < segments; ++j)
        vertices.emplace_back(segment_direction(j) * r, z);
}

// The fan about `centre` over the ring starting at `first`; `upward` winds it for an outward
// normal along +z, otherwise along -z.
void append_fan(std::vector<IndexTriple>& triples, std::size_t centre, std::size_t first, bool upward)
{
    // Also serves a centre off the ring's plane: the cone passes its apex here and gets the sloped
    // mantle.
    for (std::size_t j = 0; j < segments; ++j) {
        if (upward)
            triples.push_back({centre, first + j, first + next_segment(j)});
        else
            triples.push_back({centre, first + next_segment(j), first + j});
    }
}

} // namespace

std::vector<glm::vec3> Sphere::generate_vertices() const
{
    ASSUMPTION(radius_ > 0.0f);
    return banded_vertices(radius_, 0.0f);
}

std::vector<IndexTriple> Sphere::generate_indices() const { return banded_indices(); }

std::vector<glm::vec3> Capsule::generate_vertices() const
{
    ASSUMPTION(radius() > 0.0f);
    return banded_vertices(radius(), half_segment());
}

std::vector<IndexTriple> Capsule::generate_indices() const { return banded_indices(); }

std::vector<glm::vec3> Box::generate_vertices() const
{
    std::vector<glm::vec3> vertices;
    vertices.reserve(8);
    // The bits of the index choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Index 5 is
    // (+x, -y, +z). Box::generate_indices depends on this numbering.
    for (int i = 0; i < 8; ++i)
        vertices.push_back(glm::vec3(i & 1 ? half_extents_.x : -half_extents_.x,
                                     i & 2 ? half_extents_.y : -half_extents_.y,
                                     i & 4 ? half_extents_.z : -half_extents_.z));
    ASSUMPTION(vertices.size() == 8);
    return vertices;
}

std::vector<IndexTriple> Box::generate_indices() const
{
    // Two triangles per face, in the order -z, +x, +z, -x, +y, -y, all wound for outward normals.
    std::vector<IndexTriple> triples = {{0, 2, 1}, {1, 2, 3}, {1, 3, 5}, {5, 3, 7}, {5, 7, 4}, {4, 7, 6},
                                        {4, 6, 0}, {0, 6, 2}, {2, 6, 3}, {3, 6, 7}, {4, 0, 5}, {5, 0, 1}};
    ASSUMPTION(triples.size() == 12);
    return triples;
}

std::vector<glm::vec3> Cylinder::generate_vertices() const
{
    ASSUMPTION(radius() > 0.0f);
    const float top = height() / 2.0f;
    std::vector<glm::vec3> vertices;
    vertices.reserve(18);
    // Order used by generate_indices: top centre 0, top ring 1 to 8, bottom ring 9 to 16, bottom
    // centre 17.
    vertices.emplace_back(0.0f, 0.0f, top);
    append_ring(vertices, radius(), top);
    append_ring(vertices, radius(), -top);
    vertices.emplace_back(0.0f, 0.0f, -top);
    ASSUMPTION(vertices.size() == 18);
    return vertices;
}

std::vector<IndexTriple> Cylinder::generate_indices() const
{
    std::vector<IndexTriple> triples;
    triples.reserve(32);
    append_fan(triples, 0, 1, true);
    // The side takes two triangles per segment, with the same split and winding as the bands of
    // the sphere.
    for (std::size_t j = 0; j < segments; ++j) {
        triples.push_back({1 + j, 9 + j, 1 + next_segment(j)});
        triples.push_back({9 + j, 9 + next_segment(j), 1 + next_segment(j)});
    }
    append_fan(triples, 17, 9, false);
    ASSUMPTION(triples.size() == 32);
    return triples;
}

std::vector<glm::vec3> Cone::generate_vertices() const
{
    ASSUMPTION(radius() > 0.0f);
    std::vector<glm::vec3> vertices;
    vertices.reserve(10);
    // The apex is 0, the base ring 1 to 8 and the base centre 9.
    vertices.emplace_back(0.0f, 0.0f, height() / 2.0f);
    append_ring(vertices, radius(), -height() / 2.0f);
    vertices.emplace_back(0.0f, 0.0f, -height() / 2.0f);
    ASSUMPTION(vertices.size() == 10);
    return vertices;
}

std::vector<IndexTriple> Cone::generate_indices() const
{
    std::vector<IndexTriple> triples;
    triples.reserve(16);
    // Both fans run over the same ring: the first is the mantle about the apex, the second the
    // base, wound the other way to face -z.
    append_fan(triples, 0, 1, true);
    append_fan(triples, 9, 1, false);
    ASSUMPTION(triples.size() == 16);
    return triples;
}

} // namespace geometry
