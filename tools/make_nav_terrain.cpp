// Writes the benchmark terrain "data/meshes/nav_test.glb": about 100 m x 100 m of rolling hills
// with a flat yard of test features (ramps around the walkable-slope limits, steps around the
// climb limit, a bridge with clearance under it, blocking boxes) and a separate raised plateau.
// World coordinates, z up, every surface wound counter-clockwise seen from outside.
//
// Usage: make_nav_terrain [output path]   (default: data/meshes/nav_test.glb)

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE_WRITE
#include <tiny_gltf.h>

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

constexpr float pi = 3.14159265358979f;
constexpr int quads = 128;           // terrain quads per side
constexpr float half_extent = 50.0f; // terrain spans [-50, 50] in x and y

// The feature yard: flat ground at z = 0 in x, y in [-48, -2], blended into the hills over 6 m.
constexpr float yard_min = -48.0f, yard_max = -2.0f, yard_blend = 6.0f;

struct MeshBuilder {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;

    std::uint32_t vertex(const glm::vec3& p) {
        positions.insert(positions.end(), {p.x, p.y, p.z});
        return std::uint32_t(positions.size() / 3 - 1);
    }
    // Adds a planar quad a-b-c-d (in order around it) facing `outward`.
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, const glm::vec3& outward) {
        if (glm::dot(glm::cross(b - a, c - a), outward) < 0.0f) std::swap(b, d);
        const std::uint32_t ia = vertex(a), ib = vertex(b), ic = vertex(c), id = vertex(d);
        indices.insert(indices.end(), {ia, ib, ic, ia, ic, id});
    }
    void triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, const glm::vec3& outward) {
        if (glm::dot(glm::cross(b - a, c - a), outward) < 0.0f) std::swap(b, c);
        const std::uint32_t ia = vertex(a), ib = vertex(b), ic = vertex(c);
        indices.insert(indices.end(), {ia, ib, ic});
    }
    // Closed box without its bottom face.
    void box(const glm::vec3& lo, const glm::vec3& hi) {
        const glm::vec3 p000(lo.x, lo.y, lo.z), p100(hi.x, lo.y, lo.z), p110(hi.x, hi.y, lo.z), p010(lo.x, hi.y, lo.z);
        const glm::vec3 p001(lo.x, lo.y, hi.z), p101(hi.x, lo.y, hi.z), p111(hi.x, hi.y, hi.z), p011(lo.x, hi.y, hi.z);
        quad(p001, p101, p111, p011, {0, 0, 1});
        quad(p000, p100, p101, p001, {0, -1, 0});
        quad(p010, p110, p111, p011, {0, 1, 0});
        quad(p000, p010, p011, p001, {-1, 0, 0});
        quad(p100, p110, p111, p101, {1, 0, 0});
    }
    // Ramp of the given angle rising along +y from y0 to a platform of height h and depth `deck`,
    // x from x0 to x1.
    void ramp(float x0, float x1, float y0, float angle_deg, float h, float deck) {
        const float run = h / std::tan(angle_deg * pi / 180.0f);
        const float y1 = y0 + run, y2 = y1 + deck;
        quad({x0, y0, 0}, {x1, y0, 0}, {x1, y1, h}, {x0, y1, h}, {0, -std::sin(angle_deg * pi / 180.0f), 1});
        quad({x0, y1, h}, {x1, y1, h}, {x1, y2, h}, {x0, y2, h}, {0, 0, 1});
        quad({x0, y2, 0}, {x1, y2, 0}, {x1, y2, h}, {x0, y2, h}, {0, 1, 0});
        for (int side = 0; side < 2; ++side) {
            const float x = side == 0 ? x0 : x1;
            const glm::vec3 out(side == 0 ? -1.0f : 1.0f, 0, 0);
            triangle({x, y0, 0}, {x, y1, 0}, {x, y1, h}, out);
            quad({x, y1, 0}, {x, y2, 0}, {x, y2, h}, {x, y1, h}, out);
        }
    }
};

float smoothstep(float e0, float e1, float v) {
    const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Rolling hills up to about 15 m, flattened to 0 over the yard.
float terrain_height(float x, float y) {
    struct Hill { float x, y, radius, height; };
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

void add_terrain(MeshBuilder& m) {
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

void add_features(MeshBuilder& m) {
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
    for (int k = 0; k < 5; ++k) m.box({-22.0f + 1.0f * float(k), -37.0f, 0.0f}, {-17.0f, -32.0f, 0.3f * float(k + 1)});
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
        for (float x = 20.0f; x <= 34.0f; x += 0.5f) top = std::max(top, terrain_height(x, y));
    m.box({20.0f, -40.0f, -1.0f}, {34.0f, -26.0f, top + 6.0f});
}

} // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "data/meshes/nav_test.glb";
    MeshBuilder m;
    add_terrain(m);
    add_features(m);

    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = "vorn make_nav_terrain";
    tinygltf::Buffer buffer;
    const std::size_t pos_bytes = m.positions.size() * sizeof(float);
    const std::size_t idx_bytes = m.indices.size() * sizeof(std::uint32_t);
    buffer.data.resize(pos_bytes + idx_bytes);
    std::memcpy(buffer.data.data(), m.positions.data(), pos_bytes);
    std::memcpy(buffer.data.data() + pos_bytes, m.indices.data(), idx_bytes);
    model.buffers.push_back(std::move(buffer));

    tinygltf::BufferView pos_view;
    pos_view.buffer = 0;
    pos_view.byteOffset = 0;
    pos_view.byteLength = pos_bytes;
    pos_view.target = TINYGLTF_TARGET_ARRAY_BUFFER;
    tinygltf::BufferView idx_view;
    idx_view.buffer = 0;
    idx_view.byteOffset = pos_bytes;
    idx_view.byteLength = idx_bytes;
    idx_view.target = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;
    model.bufferViews = {pos_view, idx_view};

    tinygltf::Accessor pos;
    pos.bufferView = 0;
    pos.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    pos.type = TINYGLTF_TYPE_VEC3;
    pos.count = m.positions.size() / 3;
    pos.minValues = {1e30, 1e30, 1e30};
    pos.maxValues = {-1e30, -1e30, -1e30};
    for (std::size_t i = 0; i < pos.count; ++i)
        for (int k = 0; k < 3; ++k) {
            pos.minValues[k] = std::min<double>(pos.minValues[k], m.positions[3 * i + k]);
            pos.maxValues[k] = std::max<double>(pos.maxValues[k], m.positions[3 * i + k]);
        }
    tinygltf::Accessor idx;
    idx.bufferView = 1;
    idx.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    idx.type = TINYGLTF_TYPE_SCALAR;
    idx.count = m.indices.size();
    model.accessors = {pos, idx};

    tinygltf::Primitive prim;
    prim.attributes["POSITION"] = 0;
    prim.indices = 1;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh mesh;
    mesh.name = "nav_test";
    mesh.primitives.push_back(prim);
    model.meshes.push_back(mesh);
    tinygltf::Node node;
    node.mesh = 0;
    node.name = "nav_test";
    model.nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model.scenes.push_back(scene);
    model.defaultScene = 0;

    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToFile(&model, path, true, true, false, true)) {
        std::fprintf(stderr, "make_nav_terrain: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s", fmt::format("make_nav_terrain: {} vertices, {} triangles -> {}\n", pos.count, idx.count / 3, path).c_str());
    return 0;
}
