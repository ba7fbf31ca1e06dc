// The materials and the mesh primitives of an import.

#include <cmath>

#include <fmt/format.h>
#include "utils/gltf/tinygltf.hpp"

#include "gfx/shader_system.hpp"
#include "planning.hpp"
#include "utils/gltf/accessor.hpp"
#include "utils/gltf/reader.hpp"

namespace anim::detail {

namespace {

// The image path of texture `index`: a relative URI of plain names split at "/"; anything else
// (a data URI, a buffer-view image, an absolute or climbing path) gives none, with a note.
std::vector<std::string> texture_path(const tinygltf::Model& model, int index, const std::string& what,
                                      std::vector<std::string>& notes)
{
    // tinygltf marks an absent texture with -1, so the empty path comes back without a note here.
    if (index == -1)
        return {};
    // A dangling index refuses the whole import, while an image that merely can't be used costs
    // the material its texture and leaves a note.
    if (index < 0 || std::size_t(index) >= model.textures.size())
        refuse(fmt::format("{} names texture {}, which does not exist", what, index));
    const tinygltf::Texture& texture = model.textures[std::size_t(index)];
    // A texture may do without a sampler, but one it names has to exist, even though the sampler's
    // settings aren't read here.
    if (texture.sampler != -1 && (texture.sampler < 0 || std::size_t(texture.sampler) >= model.samplers.size()))
        refuse(fmt::format("texture {} names sampler {}, which does not exist", index, texture.sampler));
    if (texture.source == -1) {
        notes.push_back(fmt::format("{}: texture {} has no image; the colour uniform is used", what, index));
        return {};
    }
    if (texture.source < 0 || std::size_t(texture.source) >= model.images.size())
        refuse(fmt::format("texture {} names image {}, which does not exist", index, texture.source));
    const tinygltf::Image& image = model.images[std::size_t(texture.source)];
    if (image.bufferView != -1 || !utils::gltf::is_plain_relative_uri(image.uri)) {
        notes.push_back(fmt::format("{}: image {} is no relative file of plain names; the colour uniform is used", what,
                                    texture.source));
        return {};
    }
    std::vector<std::string> path;
    // "a/b.png" finds a slash at 1 and pushes "a", start moves to 2, the next search fails and the
    // rest, "b.png", is pushed after the loop. A URI without a slash gives one element.
    std::size_t start = 0;
    for (std::size_t slash; (slash = image.uri.find('/', start)) != std::string::npos; start = slash + 1)
        path.push_back(image.uri.substr(start, slash - start));
    path.push_back(image.uri.substr(start));
    return path;
}

// Takes the first three numbers of the factor, clamped to 0..1, and ignores alpha; a factor of
// fewer than three gives white.
glm::vec3 base_color(const tinygltf::Material& material, const std::string& what)
{
    const std::vector<double>& factor = material.pbrMetallicRoughness.baseColorFactor;
    if (factor.size() < 3)
        return glm::vec3(1.0f);
    glm::vec3 color;
    for (int k = 0; k < 3; ++k) {
        // This has to come before the clamp, which would hide a bad number: std::max(0.0, NaN)
        // gives 0, and positive infinity would end as 1.
        if (!std::isfinite(factor[std::size_t(k)]))
            refuse(what + " has a base colour that is not finite");
        color[k] = float(std::min(1.0, std::max(0.0, factor[std::size_t(k)])));
    }
    return color;
}

// Joints of the skin that draws the mesh; without skins, what the skinning shader holds.
std::size_t joint_bound(const tinygltf::Model& model, std::size_t mesh)
{
    if (model.skins.empty())
        return gfx::ShaderSystem::built_in_bone_count;
    const int skin = mesh_skin(model, mesh);
    // When no node pairs this mesh with a skin, skin 0 sets the bound. The index is valid either
    // way: mesh_skin returns only skins in range, and the list isn't empty here.
    return model.skins[std::size_t(skin == -1 ? 0 : skin)].joints.size();
}

// The counts must match exactly, since the arrays run parallel to the positions. Callers assign
// the array inside the argument, so it is already in the plan when it is counted.
template <typename V>
void require_count(const std::vector<V>& values, std::size_t count, const std::string& what)
{
    if (values.size() != count)
        refuse(fmt::format("{} has {} elements for {} vertices", what, values.size(), count));
}

// POSITION is read first because its length n is what the other attributes and the indices are
// measured against. An absent optional attribute leaves its array empty.
PlannedPrimitive plan_primitive(const tinygltf::Model& model, const tinygltf::Primitive& prim, const std::string& what,
                                std::size_t joints)
{
    PlannedPrimitive planned;
    if (prim.material != -1 && (prim.material < 0 || std::size_t(prim.material) >= model.materials.size()))
        refuse(fmt::format("{} names material {}, which does not exist", what, prim.material));
    planned.material = prim.material;
    const auto attribute = [&](const char* key) {
        const auto found = prim.attributes.find(key);
        // A missing attribute is -2, so that a stored -1 isn't mistaken for it and goes on to the
        // reader as an accessor index.
        return found == prim.attributes.end() ? -2 : found->second;
    };
    if (attribute("POSITION") == -2)
        refuse(what + " has no POSITION");
    planned.positions = read_vec3s(model, attribute("POSITION"), what + " POSITION");
    const std::size_t n = planned.positions.size();
    if (const int a = attribute("NORMAL"); a != -2)
        require_count(planned.normals = read_vec3s(model, a, what + " NORMAL"), n, what + " NORMAL");
    if (const int a = attribute("TEXCOORD_0"); a != -2)
        require_count(planned.texcoords = read_vec2s(model, a, what + " TEXCOORD_0"), n, what + " TEXCOORD_0");
    if (const int a = attribute("TANGENT"); a != -2) {
        const std::vector<glm::vec4> tangents = read_vec4s(model, a, what + " TANGENT");
        require_count(tangents, n, what + " TANGENT");
        planned.tangents.reserve(n);
        // emplace_back reaches glm's explicit vec3-from-vec4 constructor, which drops w, the
        // handedness in glTF.
        for (const glm::vec4& t : tangents)
            planned.tangents.emplace_back(t);
    }
    if (const int a = attribute("WEIGHTS_0"); a != -2)
        require_count(planned.weights = read_weights(model, a, what + " WEIGHTS_0"), n, what + " WEIGHTS_0");
    if (const int a = attribute("JOINTS_0"); a != -2) {
        require_count(planned.bones = read_joints(model, a, what + " JOINTS_0"), n, what + " JOINTS_0");
        // The largest of the four components stands for all of them, whatever their weights: with
        // 64 joints, 63 passes and 64 is refused.
        for (const glm::uvec4& b : planned.bones)
            if (std::max(std::max(b.x, b.y), std::max(b.z, b.w)) >= joints)
                refuse(fmt::format("{} JOINTS_0 names a joint at or past the skin's {} joints", what, joints));
    }
    // Without indices the vertices are drawn in order, so the plan gets 0, 1, 2 up to n - 1 and
    // later steps see an indexed list in both cases.
    if (prim.indices == -1) {
        planned.indices.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            planned.indices[i] = std::uint32_t(i);
    } else {
        planned.indices = read_indices(model, prim.indices, what + " indices");
        // An index at n or above would point past the vertex arrays: with 4 vertices, 3 passes and
        // 4 is refused.
        for (const std::uint32_t index : planned.indices)
            if (index >= n)
                refuse(fmt::format("{} index {} is not below the vertex count {}", what, index, n));
    }
    // Placed after both branches, so it also covers a vertex count used without indices: 7 is
    // refused, while 0 passes.
    if (planned.indices.size() % 3 != 0)
        refuse(fmt::format("{} has {} indices, no whole number of triangles", what, planned.indices.size()));
    return planned;
}

} // namespace

// Nodes are searched in file order. A skin index out of range is passed over like a missing one,
// so a result other than -1 can index model.skins directly.
int mesh_skin(const tinygltf::Model& model, std::size_t mesh)
{
    for (const tinygltf::Node& node : model.nodes)
        if (node.mesh == int(mesh) && node.skin >= 0 && std::size_t(node.skin) < model.skins.size())
            return node.skin;
    return -1;
}

// No material is skipped, so the entry at m belongs to glTF material m and the material index kept
// in a PlannedPrimitive fits this list.
std::vector<PlannedMaterial> plan_materials(const tinygltf::Model& model, std::vector<std::string>& notes)
{
    std::vector<PlannedMaterial> materials;
    FolderNames names;
    for (std::size_t m = 0; m < model.materials.size(); ++m) {
        const tinygltf::Material& material = model.materials[m];
        const std::string what = fmt::format("material {}", m);
        PlannedMaterial planned;
        // One FolderNames serves the whole loop, so two materials named "skin" become "skin" and
        // "skin1".
        planned.name = names.unique(item_name_or(material.name, "material", m));
        planned.color_image = texture_path(model, material.pbrMetallicRoughness.baseColorTexture.index, what, notes);
        planned.normal_image = texture_path(model, material.normalTexture.index, what, notes);
        planned.color = base_color(material, what);
        materials.push_back(std::move(planned));
    }
    return materials;
}

// Bytes of one primitive's arrays.
std::size_t planned_bytes(const PlannedPrimitive& p)
{
    // A vec3 takes 12 bytes, a vec2 8, and a vec4 or uvec4 16. Four vertices with positions and
    // normals and six indices come to 24 + 8 * 12 = 120.
    return p.indices.size() * sizeof(std::uint32_t) + (p.positions.size() + p.normals.size() + p.tangents.size()) * 12 +
        p.texcoords.size() * 8 + p.weights.size() * 16 + p.bones.size() * 16;
}

// The outer list keeps one entry per glTF mesh, even an empty one, so mesh indices stay valid. The
// inner lists close up over skipped primitives, so a position there need not be the glTF primitive
// index.
std::vector<std::vector<PlannedPrimitive>> plan_meshes(const tinygltf::Model& model, const std::string& name,
                                                       ReadBudget& budget, std::vector<std::string>& notes)
{
    std::vector<std::vector<PlannedPrimitive>> meshes;
    FolderNames buffer_names;
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const tinygltf::Mesh& mesh = model.meshes[m];
        const std::string mesh_name = item_name_or(mesh.name, "mesh", m);
        const std::size_t joints = joint_bound(model, m);
        // The reference holds through the inner loop because meshes grows only at the start of the
        // next round.
        std::vector<PlannedPrimitive>& planned = meshes.emplace_back();
        for (std::size_t i = 0; i < mesh.primitives.size(); ++i) {
            const tinygltf::Primitive& prim = mesh.primitives[i];
            if (!utils::gltf::is_triangle_list(prim)) {
                notes.push_back(utils::gltf::skipped_primitive_note(mesh.name, m, prim.mode));
                continue;
            }
            PlannedPrimitive primitive = plan_primitive(model, prim, fmt::format("mesh {} primitive {}", m, i), joints);
            // Each primitive is charged in full even when it shares accessors with another, since
            // it holds its own copies.
            budget.charge(planned_bytes(primitive));
            // The number is the glTF primitive index, gaps included. Joined names can collide, as
            // mesh "a" primitive 11 and mesh "a1" primitive 1 both end in "_a11", hence one
            // FolderNames for all meshes.
            primitive.buffer_name = buffer_names.unique(fmt::format("{}_{}{}", name, mesh_name, i));
            planned.push_back(std::move(primitive));
        }
    }
    return meshes;
}

} // namespace anim::detail
