// Reading and checking a parsed model whole, before anything is made.

#include <algorithm>

#include <fmt/format.h>
#include "utils/gltf/tinygltf.hpp"

#include "anim/gltf/load_gltf.hpp"
#include "planning.hpp"
#include "utils/gltf/reader.hpp"

namespace anim::detail {

void refuse(const std::string& reason) { throw utils::GltfImportError(reason); }

bool is_plain_item_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string item_name_or(const std::string& name, std::string_view kind, std::size_t index)
{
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
    do
        name = fmt::format("{}{}{}", base, counter++, extension);
    while (!taken_.insert(name).second);
    return name;
}

ReadBudget::ReadBudget(const tinygltf::Model& model)
{
    for (const tinygltf::Buffer& buffer : model.buffers)
        buffer_bytes_ += buffer.data.size();
    budget_ = 64 * buffer_bytes_ + (std::size_t(16) << 20);
}

void ReadBudget::charge(std::size_t bytes)
{
    used_ += bytes;
    if (used_ > budget_)
        refuse(fmt::format("the primitives and animations read more than {} bytes from {} bytes of buffers", budget_,
                           buffer_bytes_));
}

ImportPlan plan_import(const tinygltf::Model& model, const std::string& name)
{
    if (!is_plain_item_name(name))
        refuse(fmt::format("the model name '{}' can name no item", name));
    ImportPlan plan;
    const std::vector<int> parents = node_parents(model);
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        const tinygltf::Node& node = model.nodes[n];
        if (node.mesh != -1 && (node.mesh < 0 || std::size_t(node.mesh) >= model.meshes.size()))
            refuse(fmt::format("node {} names mesh {}, which does not exist", n, node.mesh));
        if (node.skin != -1 && (node.skin < 0 || std::size_t(node.skin) >= model.skins.size()))
            refuse(fmt::format("node {} names skin {}, which does not exist", n, node.skin));
    }
    plan.has_skins = !model.skins.empty();
    plan.skins = plan_skins(model, parents);
    plan.skinning_joints = plan.has_skins ? model.skins.front().joints.size() : 0;
    plan.materials = plan_materials(model, plan.notes);
    ReadBudget budget(model);
    plan.meshes = plan_meshes(model, name, budget, plan.notes);
    for (std::size_t m = 0; m < model.meshes.size(); ++m)
        plan.mesh_skins.push_back(std::max(0, mesh_skin(model, m)));
    std::unordered_map<int, int> frames;
    plan.nodes = plan_nodes(model, parents, skeleton_nodes(model, parents), frames);
    place_skins(model, parents, frames, plan.skins);
    plan.animations = plan_animations(model, name, plan.nodes, frames, budget, plan.notes);
    return plan;
}

void parse_model(const std::vector<std::uint8_t>& bytes, const std::string& file_name, tinygltf::Model& model,
                 std::string& warnings)
{
    const std::size_t dot = file_name.rfind('.');
    const std::string extension = dot == std::string::npos ? file_name : file_name.substr(dot + 1);
    utils::gltf::ReadOptions options;
    options.keep_images = true;
    options.buffer_directory = "data/models";
    std::string error;
    const bool parsed = extension == "glb"
                            ? utils::gltf::parse_glb(bytes.data(), bytes.size(), model, error, options, &warnings)
                            : utils::gltf::parse_json(bytes.data(), bytes.size(), model, error, options, &warnings);
    if (!parsed)
        refuse(error);
}

} // namespace anim::detail
