/*
 * Reads the triangle meshes of a GLB file into flat arrays of positions, normals and indices plus
 * one colour. Both public loaders pass through a shared template that reads the bytes, parses them
 * and walks the primitives of the model's meshes in order. The primitives append to the same sink,
 * so their indices are raised by the number of positions already there. An unusable primitive is
 * skipped and does not fail the load. Node transforms are not applied: vertices keep the
 * coordinates of their mesh.
 */
#include "game/glb/glb_mesh.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "utils/gltf/tinygltf.hpp"

#include "utils/gltf/accessor.hpp"
#include "utils/gltf/reader.hpp"

namespace gam {

namespace {

// The checked elements of a float VEC3 attribute, or none when the primitive lacks a usable one.
std::optional<utils::gltf::Elements> vec3_attribute(const tinygltf::Model& model, int accessor)
{
    // The 12 is the byte size of three 32-bit floats. Size alone does not prove the layout, so the
    // component type and vector type are checked as well, once the accessor has been accepted and
    // can be looked up.
    utils::gltf::Elements elements;
    std::string ignored;
    if (!utils::gltf::accessor_elements(model, accessor, 12, elements, ignored))
        return std::nullopt;
    const tinygltf::Accessor& acc = model.accessors[std::size_t(accessor)];
    if (acc.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || acc.type != TINYGLTF_TYPE_VEC3)
        return std::nullopt;
    return elements;
}

// Steps by the stride and not by 12 bytes, so interleaved attributes work: with a stride of 24,
// element 2 starts at byte 48. The copy through memcpy needs no float alignment of the source
// bytes.
void append_vec3s(const utils::gltf::Elements& elements, std::vector<glm::vec3>& out)
{
    out.reserve(out.size() + elements.count);
    for (std::size_t i = 0; i < elements.count; ++i) {
        float xyz[3];
        std::memcpy(xyz, elements.data + i * elements.stride, sizeof xyz);
        out.emplace_back(xyz[0], xyz[1], xyz[2]);
    }
}

// The primitive's triangle indices raised by `base`; empty when they are absent or unusable,
// so that a bad index never points at another primitive's vertices.
std::vector<std::uint32_t> primitive_indices(const tinygltf::Model& model, int accessor, std::size_t vertex_count,
                                             std::uint32_t base)
{
    // tinygltf leaves the accessor at -1 for a primitive without indices, which ends here with an
    // empty list.
    if (accessor < 0 || std::size_t(accessor) >= model.accessors.size())
        return {};
    const std::size_t size = utils::gltf::index_size(model.accessors[std::size_t(accessor)].componentType);
    if (size == 0)
        return {};
    utils::gltf::Elements elements;
    std::string ignored;
    if (!utils::gltf::accessor_elements(model, accessor, size, elements, ignored))
        return {};
    std::vector<std::uint32_t> out;
    out.reserve(elements.count);
    for (std::size_t k = 0; k < elements.count; ++k) {
        const std::uint32_t value = utils::gltf::index_at(elements, size, k);
        // The test uses the primitive's own numbering, before the base is added. With 4 vertices
        // and a base of 100, index 3 becomes 103, while a single index 4 discards the whole list.
        if (value >= vertex_count)
            return {};
        out.push_back(value + base);
    }
    return out;
}

// Takes red, green and blue from the first material only. Without a material the caller's colour
// stays as it was.
void read_color(const tinygltf::Model& model, glm::vec3& color)
{
    if (model.materials.empty())
        return;
    const std::vector<double>& factor = model.materials[0].pbrMetallicRoughness.baseColorFactor;
    if (factor.size() >= 3)
        color = glm::vec3(float(factor[0]), float(factor[1]), float(factor[2]));
}

// Makes the checks on positions and normals before the first append, so a primitive rejected by
// them leaves the sink untouched. Missing normals are accepted and leave the normals shorter than
// the positions; normals that are present but unusable reject the whole primitive. Unusable
// indices still leave its vertices in the sink.
void read_primitive(const tinygltf::Model& model, const tinygltf::Primitive& prim, detail::GlbMeshSink& sink)
{
    const auto position = prim.attributes.find("POSITION");
    if (position == prim.attributes.end())
        return;
    const auto positions = vec3_attribute(model, position->second);
    if (!positions)
        return;
    std::optional<utils::gltf::Elements> normals;
    if (const auto normal = prim.attributes.find("NORMAL"); normal != prim.attributes.end()) {
        normals = vec3_attribute(model, normal->second);
        if (!normals)
            return;
    }
    // Indices are 32-bit: a primitive that would push the vertex count past that is not read.
    if (sink.positions.size() + positions->count > std::numeric_limits<std::uint32_t>::max())
        return;
    // Must be taken before the positions are appended, as it is the index of this primitive's
    // first vertex.
    const auto base = std::uint32_t(sink.positions.size());
    append_vec3s(*positions, sink.positions);
    if (normals)
        append_vec3s(*normals, sink.normals);
    const std::vector<std::uint32_t> indices = primitive_indices(model, prim.indices, positions->count, base);
    sink.indices.insert(sink.indices.end(), indices.begin(), indices.end());
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// `failure_format` must hold two %s, for the path and then the error. The preset error stands when
// the file cannot be read, because the parser is then not called. A file that parses but leaves no
// positions gives false without a message.
template <class Data>
bool read_into(const std::string& path, Data& data, const char* failure_format)
{
    std::vector<std::uint8_t> bytes;
    std::string error = "cannot read the file";
    if (!read_file(path, bytes) ||
        !detail::read_glb_mesh(bytes, {data.positions, data.normals, data.indices, data.color}, error)) {
        std::printf(failure_format, path.c_str(), error.c_str());
        std::fflush(stdout);
        return false;
    }
    return !data.positions.empty();
}

} // namespace

namespace detail {

// Appends to what the sink already holds. A parse failure returns before the sink is touched, and
// a model without usable primitives still counts as read.
bool read_glb_mesh(const std::vector<std::uint8_t>& bytes, GlbMeshSink sink, std::string& error)
{
    tinygltf::Model model;
    if (!utils::gltf::parse_glb(bytes.data(), bytes.size(), model, error))
        return false;
    read_color(model, sink.color);
    for (const tinygltf::Mesh& mesh : model.meshes)
        for (const tinygltf::Primitive& prim : mesh.primitives)
            read_primitive(model, prim, sink);
    return true;
}

} // namespace detail

bool load_glb_buffer(const std::string& path, GlbMeshData& data)
{
    return read_into(path, data, "load_glb_buffer: '%s': %s\n");
}

// Repeats the new part of the mesh in the navigation layout, three floats for a vertex and signed
// indices. Starting at the old sizes keeps earlier contents from being copied twice: with 4
// positions before and 7 after, 9 floats are added.
bool parse_glb(const std::string& path, GlbNavMeshData& data)
{
    const std::size_t first_new = data.positions.size(), first_new_index = data.indices.size();
    const bool read = read_into(path, data, "[nav_gen_bench] parse_glb failed: '%s': %s\n");
    for (std::size_t i = first_new; i < data.positions.size(); ++i)
        data.vertices.insert(data.vertices.end(), {data.positions[i].x, data.positions[i].y, data.positions[i].z});
    for (std::size_t i = first_new_index; i < data.indices.size(); ++i)
        data.nav_indices.push_back(std::int32_t(data.indices[i]));
    return read;
}

} // namespace gam
