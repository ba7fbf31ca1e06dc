#pragma once
// Triangle soup builder and GLB writer shared by the navigation mesh generators. Each generator is
// one program, so this header also holds the glTF writer's implementation; the meshes carry no images.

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
#include <utility>
#include <vector>

#include <glm/glm.hpp>

namespace tools {

constexpr float pi = 3.14159265358979f;

struct MeshBuilder {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;

    std::uint32_t vertex(const glm::vec3& p)
    {
        positions.insert(positions.end(), {p.x, p.y, p.z});
        return std::uint32_t(positions.size() / 3 - 1);
    }
    // Adds a planar quad a-b-c-d (in order around it) facing `outward`.
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, const glm::vec3& outward)
    {
        if (glm::dot(glm::cross(b - a, c - a), outward) < 0.0f)
            std::swap(b, d);
        const std::uint32_t ia = vertex(a), ib = vertex(b), ic = vertex(c), id = vertex(d);
        indices.insert(indices.end(), {ia, ib, ic, ia, ic, id});
    }
    void triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c, const glm::vec3& outward)
    {
        if (glm::dot(glm::cross(b - a, c - a), outward) < 0.0f)
            std::swap(b, c);
        const std::uint32_t ia = vertex(a), ib = vertex(b), ic = vertex(c);
        indices.insert(indices.end(), {ia, ib, ic});
    }
    // Closed box without its bottom face.
    void box(const glm::vec3& lo, const glm::vec3& hi)
    {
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
    void ramp(float x0, float x1, float y0, float angle_deg, float h, float deck)
    {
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

struct WallStyle {
    float thickness;
    float door_width;
    float door_height;
};

/// A wall along x (at y = at) or along y (at x = at) from `from` to `to`, standing from z0 to z1,
/// with door openings centred at the given positions along it (each under a lintel).
inline void wall_with_doors(MeshBuilder& m, const WallStyle& style, bool along_x, float at, float from, float to,
                            float z0, float z1, std::vector<float> doors)
{
    std::sort(doors.begin(), doors.end());
    auto piece = [&](float a, float b, float lo, float hi) {
        if (b - a <= 1e-3f || hi - lo <= 1e-3f)
            return;
        if (along_x)
            m.box({a, at - 0.5f * style.thickness, lo}, {b, at + 0.5f * style.thickness, hi});
        else
            m.box({at - 0.5f * style.thickness, a, lo}, {at + 0.5f * style.thickness, b, hi});
    };
    float cursor = from;
    for (const float d : doors) {
        const float a = std::max(from, d - 0.5f * style.door_width), b = std::min(to, d + 0.5f * style.door_width);
        piece(cursor, a, z0, z1);
        piece(a, b, z0 + style.door_height, z1); // lintel
        cursor = b;
    }
    piece(cursor, to, z0, z1);
}

/// Writes the soup as one binary glTF mesh and node called `name`; false when the file cannot be written.
inline bool write_glb(const MeshBuilder& m, const std::string& name, const std::string& generator,
                      const std::string& path)
{
    tinygltf::Model model;
    model.asset.version = "2.0";
    model.asset.generator = generator;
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
    mesh.name = name;
    mesh.primitives.push_back(prim);
    model.meshes.push_back(mesh);
    tinygltf::Node node;
    node.mesh = 0;
    node.name = name;
    model.nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    model.scenes.push_back(scene);
    model.defaultScene = 0;

    tinygltf::TinyGLTF writer;
    return writer.WriteGltfSceneToFile(&model, path, true, true, false, true);
}

} // namespace tools
