#pragma once

// The inner steps of planning an import, each reading one part of the parsed model.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "anim/gltf/import_plan.hpp"

namespace tinygltf {
class Model;
}

namespace anim::detail {

// Ends the import with "[anim] load_gltf: <reason>".
[[noreturn]] void refuse(const std::string& reason);

// Names of one folder: the glTF name, or kind and index when it is empty or no plain item name,
// made unique against the names taken so far (and those reserved for the folder's own items).
class FolderNames {
public:
    explicit FolderNames(std::vector<std::string> reserved = {});
    // The first free of base + extension, base + "1" + extension, base + "2" + extension, ...
    std::string unique(const std::string& base, const std::string& extension = {});

private:
    std::unordered_set<std::string> taken_;
    // Per base and extension, the counter to try next: n names of one base cost n tries, not n².
    std::unordered_map<std::string, std::size_t> next_counter_;
};

// What the planned arrays and keys of one import may take: a fixed multiple of the file's
// buffers, since primitives may share accessors and channels samplers, each read again; a
// small file must not ask for gigabytes.
class ReadBudget {
public:
    explicit ReadBudget(const tinygltf::Model& model);
    // Refuses the import once the bytes charged so far pass the budget.
    void charge(std::size_t bytes);

private:
    std::size_t buffer_bytes_ = 0;
    std::size_t budget_ = 0;
    std::size_t used_ = 0;
};

// The glTF name when it can name an item, else kind followed by the index.
std::string item_name_or(const std::string& name, std::string_view kind, std::size_t index);

// Checked reads of accessor data, each refusing with a reason naming `what`.
std::vector<float> read_scalars(const tinygltf::Model& model, int accessor, const std::string& what);
std::vector<glm::vec2> read_vec2s(const tinygltf::Model& model, int accessor, const std::string& what);
std::vector<glm::vec3> read_vec3s(const tinygltf::Model& model, int accessor, const std::string& what);
std::vector<glm::vec4> read_vec4s(const tinygltf::Model& model, int accessor, const std::string& what);
std::vector<glm::mat4> read_mat4s(const tinygltf::Model& model, int accessor, const std::string& what);
// Floats, or unsigned bytes or shorts read as normalised.
std::vector<glm::vec4> read_weights(const tinygltf::Model& model, int accessor, const std::string& what);
// Unsigned bytes or shorts.
std::vector<glm::uvec4> read_joints(const tinygltf::Model& model, int accessor, const std::string& what);
// Unsigned bytes, shorts or ints, widened.
std::vector<std::uint32_t> read_indices(const tinygltf::Model& model, int accessor, const std::string& what);

// The node hierarchy, checked to be a forest: every child index valid, no node with two parents,
// no cycle. parent[n] is -1 for a root.
std::vector<int> node_parents(const tinygltf::Model& model);

// The skins' joints and all their ancestors.
std::unordered_set<int> skeleton_nodes(const tinygltf::Model& model, const std::vector<int>& parents);

// The skin folders with their joints and inverse bind matrices.
std::vector<PlannedSkin> plan_skins(const tinygltf::Model& model, const std::vector<int>& parents);
// Where each skin's root joints lie among the planned node folders.
void place_skins(const tinygltf::Model& model, const std::vector<int>& parents,
                 const std::unordered_map<int, int>& frames, std::vector<PlannedSkin>& skins);
// The skin of the first node that shows the mesh with one; -1 when none does.
int mesh_skin(const tinygltf::Model& model, std::size_t mesh);

// The node folders below the instance folder, from the roots of the default scene (scene 0
// without one); `frames` receives the planned node of each glTF node that gets a frame.
std::vector<PlannedNode> plan_nodes(const tinygltf::Model& model, const std::vector<int>& parents,
                                    const std::unordered_set<int>& skeleton, std::unordered_map<int, int>& frames);

std::vector<PlannedMaterial> plan_materials(const tinygltf::Model& model, std::vector<std::string>& notes);

std::vector<std::vector<PlannedPrimitive>> plan_meshes(const tinygltf::Model& model, const std::string& name,
                                                       ReadBudget& budget, std::vector<std::string>& notes);

std::vector<PlannedAnimation> plan_animations(const tinygltf::Model& model, const std::string& name,
                                              const std::vector<PlannedNode>& nodes,
                                              const std::unordered_map<int, int>& frames, ReadBudget& budget,
                                              std::vector<std::string>& notes);

} // namespace anim::detail
