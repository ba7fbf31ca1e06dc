#pragma once

// Steps of the cylinders and cones: their checks, the rim of segments + 1 angles of a full
// turn (the last on the first) and the flat disc that closes an end.

#include <cmath>
#include <cstdint>

#include "generator_steps.hpp"
#include "math/constants.hpp"
#include "utils/assumptions.hpp"

namespace gfx::detail {

inline void check_round_solid(float radius, float length, std::uint8_t segments)
{
    ASSUMPTION(radius > min_extent);
    ASSUMPTION(length > min_extent);
    ASSUMPTION(segments >= 3);
}

// Cosine and sine of rim step i.
struct RimPoint {
    float c, s;
};

inline RimPoint rim_point(std::uint32_t i, std::uint8_t segments)
{
    const float angle = static_cast<float>(i) * (geometry::two_pi / static_cast<float>(segments));
    return {std::cos(angle), std::sin(angle)};
}

// A disc at height z facing +z or -z: its centre, then the rim, fanned from the centre.
inline void append_disc(TexturedMesh& mesh, float radius, float z, bool facing_up, std::uint8_t segments)
{
    const glm::vec3 normal(0.0f, 0.0f, facing_up ? 1.0f : -1.0f);
    const std::uint32_t centre = mesh.vertex_count();
    mesh.add_vertex({0.0f, 0.0f, z}, normal, {0.5f, 0.5f});
    for (std::uint32_t i = 0; i <= segments; ++i) {
        const RimPoint p = rim_point(i, segments);
        mesh.add_vertex({radius * p.c, radius * p.s, z}, normal, {(p.c + 1.0f) / 2.0f, (p.s + 1.0f) / 2.0f});
    }
    for (std::uint32_t i = 0; i < segments; ++i) {
        if (facing_up)
            mesh.add_triangle(centre, centre + i + 1, centre + i + 2);
        else
            mesh.add_triangle(centre, centre + i + 2, centre + i + 1);
    }
}

} // namespace gfx::detail
