// Reading and checking a parsed model whole, before anything is made.

#include <algorithm>

#include <fmt/format.h>
#include "utils/gltf/tinygltf.hpp"

#include "anim/gltf/load_gltf.hpp"
#include "planning.hpp"
#include "osi/data.hpp"
#include "osi/index.hpp"
#include "utils/gltf/reader.hpp"

namespace anim::detail {

// Turns the bytes of a model into a tinygltf model with parse_model, and that model into an
// ImportPlan with plan_import. Failed checks leave through refuse as a utils::GltfImportError, so
// the caller gets no partial plan. The steps in plan_import build on each other: parents come
// before skins and nodes, and nodes before skin placement and animations. FolderNames keeps
// sibling names distinct, and one ReadBudget limits what meshes and animations may expand to
// together.
void refuse(const std::string& reason) { throw utils::GltfImportError(reason); }

// Names end up as parts of item paths, where '/', "." and ".." have a meaning of their own.
bool is_plain_item_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string item_name_or(const std::string& name, std::string_view kind, std::size_t index)
{
    // An unusable name is replaced whole, not repaired: "a/b" on node 5 becomes "node5".
    return is_plain_item_name(name) ? name : fmt::format("{}{}", kind, index);
}

FolderNames::FolderNames(std::vector<std::string> reserved) : taken_(reserved.begin(), reserved.end()) {}

std::string FolderNames::unique(const std::string& base, const std::string& extension)
{
    std::string name = base + extension;
    if (taken_.insert(name).second)
        return name;
    // '/' names no item, so it cannot join two other strings into the same key.
    std::size_t& counter = next_counter_.try_emplace(base + '/' + extension, 1).first->second;
    // A second "hip" becomes "hip1" and a third "hip2"; a number already taken by a literal name
    // is passed over. The counter is remembered for the pair of base and extension, so many equal
    // names do not search from 1 again.
    do
        name = fmt::format("{}{}{}", base, counter++, extension);
    while (!taken_.insert(name).second);
    return name;
}

ReadBudget::ReadBudget(const tinygltf::Model& model)
{
    for (const tinygltf::Buffer& buffer : model.buffers)
        buffer_bytes_ += buffer.data.size();
    // The limit grows with the buffers, plus a flat 16 MiB so that small models are not cramped: 1
    // MiB of buffers allows 80 MiB.
    budget_ = 64 * buffer_bytes_ + (std::size_t(16) << 20);
}

void ReadBudget::charge(std::size_t bytes)
{
    // A running total that is never given back, so callers should charge before they allocate.
    used_ += bytes;
    if (used_ > budget_)
        refuse(fmt::format("the primitives and animations read more than {} bytes from {} bytes of buffers", budget_,
                           buffer_bytes_));
}

namespace {

// Each material's skinning node holds the bones of the largest skin drawing with it. A material
// that unskinned meshes use as well gets an unskinned twin for them: a skinning node would pull
// vertices without weights to the origin.
void size_skinning(const tinygltf::Model& model, ImportPlan& plan)
{
    std::vector<bool> static_use(plan.materials.size(), false);
    for (std::size_t m = 0; m < plan.meshes.size(); ++m)
        for (const PlannedPrimitive& primitive : plan.meshes[m]) {
            if (primitive.material == -1)
                continue;
            PlannedMaterial& material = plan.materials[std::size_t(primitive.material)];
            // The largest skin wins: a material drawn with skins of 20 and 35 joints is sized for
            // 35.
            if (const int skin = plan.mesh_skins[m]; skin != -1)
                material.skinning_joints =
                    std::max(material.skinning_joints, model.skins[std::size_t(skin)].joints.size());
            else
                static_use[std::size_t(primitive.material)] = true;
        }
    // Existing material names are reserved first, so a twin cannot collide with a material already
    // called "..._static".
    std::vector<std::string> taken;
    for (const PlannedMaterial& material : plan.materials)
        taken.push_back(material.name);
    FolderNames names(std::move(taken));
    std::vector<int> twin(plan.materials.size(), -1);
    // Bounded by static_use, which keeps the original count, because plan.materials grows inside
    // the loop.
    for (std::size_t k = 0; k < static_use.size(); ++k) {
        if (!static_use[k] || plan.materials[k].skinning_joints == 0)
            continue;
        // A copy, not a reference: the push_back below may move the vector's elements.
        PlannedMaterial unskinned = plan.materials[k];
        unskinned.name = names.unique(unskinned.name + "_static");
        unskinned.skinning_joints = 0;
        twin[k] = int(plan.materials.size());
        plan.materials.push_back(std::move(unskinned));
    }
    // Only meshes without a skin switch to the twin; skinned ones keep the original material.
    for (std::size_t m = 0; m < plan.meshes.size(); ++m)
        if (plan.mesh_skins[m] == -1)
            for (PlannedPrimitive& primitive : plan.meshes[m])
                if (primitive.material != -1 && twin[std::size_t(primitive.material)] != -1)
                    primitive.material = twin[std::size_t(primitive.material)];
}

} // namespace

ImportPlan plan_import(const tinygltf::Model& model, const std::string& name)
{
    if (!is_plain_item_name(name))
        refuse(fmt::format("the model name '{}' can name no item", name));
    ImportPlan plan;
    const std::vector<int> parents = node_parents(model);
    // Mesh and skin numbers are checked here for the whole model, since later steps index with
    // them directly. -1 means none.
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        const tinygltf::Node& node = model.nodes[n];
        if (node.mesh != -1 && (node.mesh < 0 || std::size_t(node.mesh) >= model.meshes.size()))
            refuse(fmt::format("node {} names mesh {}, which does not exist", n, node.mesh));
        if (node.skin != -1 && (node.skin < 0 || std::size_t(node.skin) >= model.skins.size()))
            refuse(fmt::format("node {} names skin {}, which does not exist", n, node.skin));
    }
    plan.has_skins = !model.skins.empty();
    // Has to precede skeleton_nodes below, which uses the joint numbers validated here as indices.
    plan.skins = plan_skins(model, parents);
    plan.materials = plan_materials(model, plan.notes);
    ReadBudget budget(model);
    plan.meshes = plan_meshes(model, name, budget, plan.notes);
    // One entry for each mesh in model order, because size_skinning pairs plan.meshes and
    // plan.mesh_skins by index.
    for (std::size_t m = 0; m < model.meshes.size(); ++m)
        plan.mesh_skins.push_back(mesh_skin(model, m));
    size_skinning(model, plan);
    std::unordered_map<int, int> frames;
    // Fills `frames`, which the two calls below look up.
    plan.nodes = plan_nodes(model, parents, skeleton_nodes(model, parents), frames);
    place_skins(model, parents, frames, plan.skins);
    plan.animations = plan_animations(model, name, plan.nodes, frames, budget, plan.notes);
    return plan;
}

void parse_model(const std::vector<std::uint8_t>& bytes, const std::string& file_name, tinygltf::Model& model,
                 std::string& warnings)
{
    const std::size_t dot = file_name.rfind('.');
    // A name without a dot counts as the extension itself, so plain "glb" still selects the binary
    // parser. Anything other than "glb" is parsed as JSON.
    const std::string extension = dot == std::string::npos ? file_name : file_name.substr(dot + 1);
    utils::gltf::ReadOptions options;
    options.keep_images = true;
    // Below the run's data root, not the working folder.
    const osi::Data* data = osi::get_data();
    options.buffer_directory = ((data ? data->path() : std::filesystem::path("data")) / "models").string();
    std::string error;
    const bool parsed = extension == "glb"
        ? utils::gltf::parse_glb(bytes.data(), bytes.size(), model, error, options, &warnings)
        : utils::gltf::parse_json(bytes.data(), bytes.size(), model, error, options, &warnings);
    if (!parsed)
        refuse(error);
}

} // namespace anim::detail
