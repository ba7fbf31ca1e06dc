// Writes the benchmark terrain "data/meshes/nav_test.glb": about 100 m x 100 m of rolling hills
// with a flat yard of test features (ramps around the walkable-slope limits, steps around the
// climb limit, a bridge with clearance under it, blocking boxes) and a separate raised plateau.
// World coordinates, z up, every surface wound counter-clockwise seen from outside.
//
// Usage: make_nav_terrain [output path]   (default: data/meshes/nav_test.glb)

#include "nav_mesh_builder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/glm.hpp>

namespace {

using tools::MeshBuilder;
using tools::pi;
constexpr int quads = 128;           // terrain quads per side
constexpr float half_extent = 50.0f; // terrain spans [-50, 50] in x and y

// The feature yard: flat ground at z = 0 in x, y in [-48, -2], blended into the hills over 6 m.
constexpr float yard_min = -48.0f, yard_max = -2.0f, yard_blend = 6.0f;

float smoothstep(float e0, float e1, float v)
{
    const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Rolling hills up to about 15 m, flattened to 0 over the yard.
float terrain_height(float x, float y)
{
    struct Hill {
        float x, y, radius, height;
    };
    static const Hill hills[] = {
        {28.0f, 30.0f, 14.0f, 15.0f}, {-30.0f, 32.0f, 11.0f, 10.0f}, {5.0f, 15.0f, 8.0f, 6.0f},
        {35.0f, -5.0f, 10.0f, 9.0f},  {-8.0f, 40.0f, 7.0f, 5.0f},    {12.0f, -20.0f, 9.0f, 4.0f},
    };
    float h = 1.2f + 0.8f * std::sin(x * 0.21f) * std::cos(y * 0.17f) + 0.5f * std::sin((x + y) * 0.11f);
    for (const Hill& hill : hills) {
        const float dx = x - hill.x, dy = y - hill.y;
        h += hill.height * std::exp(-(dx * dx + dy * dy) / (2.0f * hill.radius * hill.radius));
    }
    const float ox = std::max({yard_min - x, x - yard_max, 0.0f});
    const float oy = std::max({yard_min - y, y - yard_max, 0.0f});
    return h * smoothstep(0.0f, yard_blend, std::sqrt(ox * ox + oy * oy));
}

void add_terrain(MeshBuilder& m)
{
    const float step = 2.0f * half_extent / float(quads);
    const std::uint32_t base = std::uint32_t(m.positions.size() / 3);
    for (int j = 0; j <= quads; ++j)
        for (int i = 0; i <= quads; ++i) {
            const float x = -half_extent + float(i) * step, y = -half_extent + float(j) * step;
            m.vertex({x, y, terrain_height(x, y)});
        }
    const std::uint32_t row = quads + 1;
    for (int j = 0; j < quads; ++j)
        for (int i = 0; i < quads; ++i) {
            const std::uint32_t p00 = base + std::uint32_t(j) * row + std::uint32_t(i);
            const std::uint32_t p10 = p00 + 1, p01 = p00 + row, p11 = p01 + 1;
            // Counter-clockwise seen from +z.
            m.indices.insert(m.indices.end(), {p00, p10, p11, p00, p11, p01});
        }
}

void add_features(MeshBuilder& m)
{
    // Ramps rising 3 m, just below and above the 45 and 60 degree limits.
    const float angles[] = {42.0f, 48.0f, 57.0f, 63.0f};
    for (int k = 0; k < 4; ++k) {
        const float x0 = -46.0f + 6.0f * float(k);
        m.ramp(x0, x0 + 4.0f, -46.0f, angles[k], 3.0f, 3.0f);
    }
    // Steps around the 0.9 m climb limit.
    const float steps[] = {0.5f, 0.8f, 1.0f, 1.3f};
    for (int k = 0; k < 4; ++k) {
        const float x0 = -46.0f + 6.0f * float(k);
        m.box({x0, -36.0f, 0.0f}, {x0 + 4.0f, -32.0f, steps[k]});
    }
    // A stair of 0.3 m steps climbing to 1.5 m.
    for (int k = 0; k < 5; ++k)
        m.box({-22.0f + 1.0f * float(k), -37.0f, 0.0f}, {-17.0f, -32.0f, 0.3f * float(k + 1)});
    // A bridge deck 2.5 m up (2.2 m clear under it) with 20 degree ramps at both ends, along x.
    {
        const float y0 = -26.0f, y1 = -22.0f, h = 2.5f, thickness = 0.3f;
        const float run = h / std::tan(20.0f * pi / 180.0f);
        const float xa = -46.0f, xb = xa + run, xc = -20.0f, xd = xc + run;
        m.box({xb, y0, h - thickness}, {xc, y1, h});
        // Bottom of the deck, facing down.
        m.quad({xb, y0, h - thickness}, {xc, y0, h - thickness}, {xc, y1, h - thickness}, {xb, y1, h - thickness},
               {0, 0, -1});
        const float s = std::sin(20.0f * pi / 180.0f);
        m.quad({xa, y0, 0}, {xb, y0, h}, {xb, y1, h}, {xa, y1, 0}, {-s, 0, 1});
        m.quad({xc, y0, h}, {xd, y0, 0}, {xd, y1, 0}, {xc, y1, h}, {s, 0, 1});
        // Solid sides of the ramps.
        for (int side = 0; side < 2; ++side) {
            const float y = side == 0 ? y0 : y1;
            const glm::vec3 out(0, side == 0 ? -1.0f : 1.0f, 0);
            m.triangle({xa, y, 0}, {xb, y, 0}, {xb, y, h}, out);
            m.triangle({xc, y, 0}, {xd, y, 0}, {xc, y, h}, out);
        }
        m.quad({xb, y0, 0}, {xb, y1, 0}, {xb, y1, h - thickness}, {xb, y0, h - thickness}, {1, 0, 0});
        m.quad({xc, y0, 0}, {xc, y1, 0}, {xc, y1, h - thickness}, {xc, y0, h - thickness}, {-1, 0, 0});
    }
    // An overhang: a slab 1.2 m up that agents cannot pass under.
    m.box({-14.0f, -20.0f, 1.2f}, {-6.0f, -12.0f, 1.6f});
    // Blocking boxes in the yard and on the hills (sunk into the ground there).
    m.box({-22.0f, -46.0f, 0.0f}, {-19.0f, -43.0f, 4.0f});
    m.box({-12.0f, -40.0f, 0.0f}, {-9.0f, -37.0f, 4.0f});
    m.box({-40.0f, -14.0f, 0.0f}, {-36.0f, -8.0f, 3.0f});
    m.box({18.0f, 22.0f, -1.0f}, {21.0f, 25.0f, 16.0f});
    m.box({-5.0f, 5.0f, -1.0f}, {-1.0f, 9.0f, 6.0f});
    // A separate plateau with cliffs on every side.
    float top = 0.0f;
    for (float y = -40.0f; y <= -26.0f; y += 0.5f)
        for (float x = 20.0f; x <= 34.0f; x += 0.5f)
            top = std::max(top, terrain_height(x, y));
    m.box({20.0f, -40.0f, -1.0f}, {34.0f, -26.0f, top + 6.0f});
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "data/meshes/nav_test.glb";
    MeshBuilder m;
    add_terrain(m);
    add_features(m);

    if (!tools::write_glb(m, "nav_test", "vorn make_nav_terrain", path)) {
        std::fprintf(stderr, "make_nav_terrain: cannot write %s\n", path.c_str());
        return 1;
    }
    const std::size_t vertex_count = m.positions.size() / 3, triangle_count = m.indices.size() / 3;
    std::printf(
        "%s",
        fmt::format("make_nav_terrain: {} vertices, {} triangles -> {}\n", vertex_count, triangle_count, path).c_str());
    return 0;
}
