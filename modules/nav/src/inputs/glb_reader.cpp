// The triangle lists of GLB bytes for navigation meshes, read through the shared checked reader.

#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>
#include <tiny_gltf.h>

#include "nav/inputs/mesh_data.hpp"
#include "utils/gltf/accessor.hpp"
#include "utils/gltf/reader.hpp"

namespace nav {

namespace {

// Reading stays linear in the file: each position accessor is read once however many
// primitives share it, and the totals may not exceed what the bytes can hold (12 bytes a
// vertex, at least one byte an index), so aliased accessors cannot multiply the work.
class TriangleReader {
public:
    TriangleReader(const tinygltf::Model& model, std::size_t file_size, std::vector<float>& vertices,
                   std::vector<std::int32_t>& indices)
        : model_(model), file_size_(file_size), vertices_(vertices), indices_(indices)
    {
    }

    bool read(const tinygltf::Primitive& prim, std::string& error)
    {
        const auto pos = prim.attributes.find("POSITION");
        if (pos == prim.attributes.end())
            return true;
        std::size_t base = 0, count = 0;
        if (!positions(pos->second, base, count, error))
            return false;
        if (prim.indices < 0)
            return true;
        if (std::size_t(prim.indices) >= model_.accessors.size()) {
            error = fmt::format("index accessor {} does not exist", prim.indices);
            return false;
        }
        const std::size_t element = utils::gltf::index_size(model_.accessors[std::size_t(prim.indices)].componentType);
        // Index data of another component type contributes no triangles.
        if (element == 0)
            return true;
        utils::gltf::Elements ir;
        std::string reason;
        if (!utils::gltf::accessor_elements(model_, prim.indices, element, ir, reason)) {
            error = "indices: " + reason;
            return false;
        }
        if (ir.count > file_size_ - indices_.size()) {
            error = "more indices than the file can hold";
            return false;
        }
        for (std::size_t k = 0; k < ir.count; ++k) {
            const std::uint32_t value = utils::gltf::index_at(ir, element, k);
            if (value >= count) {
                error =
                    fmt::format("index {} of accessor {} is not below the vertex count {}", value, prim.indices, count);
                return false;
            }
            indices_.push_back(std::int32_t(base + value));
        }
        return true;
    }

private:
    // The first vertex and the vertex count of a position accessor, read on its first use.
    bool positions(int accessor, std::size_t& base, std::size_t& count, std::string& error)
    {
        if (const auto seen = read_.find(accessor); seen != read_.end()) {
            base = seen->second.first;
            count = seen->second.second;
            return true;
        }
        utils::gltf::Elements r;
        std::string reason;
        if (!utils::gltf::accessor_elements(model_, accessor, 12, r, reason)) {
            error = "POSITION: " + reason;
            return false;
        }
        const tinygltf::Accessor& acc = model_.accessors[std::size_t(accessor)];
        if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || acc.type != TINYGLTF_TYPE_VEC3) {
            error = fmt::format("POSITION accessor {} is not a float VEC3", accessor);
            return false;
        }
        base = vertices_.size() / 3;
        if (base + r.count > std::size_t(std::numeric_limits<std::int32_t>::max())) {
            error = "too many vertices";
            return false;
        }
        if ((base + r.count) * 12 > file_size_) {
            error = "more vertices than the file can hold";
            return false;
        }
        vertices_.resize(vertices_.size() + r.count * 3);
        for (std::size_t v = 0; v < r.count; ++v)
            std::memcpy(&vertices_[(base + v) * 3], r.at(v), 12);
        count = r.count;
        read_.emplace(accessor, std::pair{base, count});
        return true;
    }

    const tinygltf::Model& model_;
    std::size_t file_size_;
    std::vector<float>& vertices_;
    std::vector<std::int32_t>& indices_;
    // Position accessor -> (first vertex, vertex count) of its one copy.
    std::unordered_map<int, std::pair<std::size_t, std::size_t>> read_;
};

} // namespace

bool read_glb_triangles(const std::uint8_t* bytes, std::size_t size, std::vector<float>& vertices,
                        std::vector<std::int32_t>& indices, std::string& error)
{
    vertices.clear();
    indices.clear();
    auto fail = [&](std::string text) {
        vertices.clear();
        indices.clear();
        error = std::move(text);
        return false;
    };
    std::string reason;
    tinygltf::Model model;
    if (!utils::gltf::parse_glb(bytes, size, model, reason))
        return fail(reason);

    TriangleReader reader(model, size, vertices, indices);
    for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
        for (const tinygltf::Primitive& prim : model.meshes[mi].primitives) {
            // Only triangle lists; points, lines, strips and fans are not navigation geometry.
            if (!utils::gltf::is_triangle_list(prim)) {
                std::fprintf(stderr, "[nav] read_glb_triangles: %s\n",
                             utils::gltf::skipped_primitive_note(model.meshes[mi].name, mi, prim.mode).c_str());
                continue;
            }
            if (!reader.read(prim, reason))
                return fail(reason);
        }
    }
    error.clear();
    return true;
}

} // namespace nav
