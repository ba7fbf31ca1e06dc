#pragma once

// Everything an import makes, read and checked from the parsed model before the first item:
// names made unique in their folders, vertex arrays, hierarchies (parents before children),
// key lists and the lines to log. Building the items from a plan cannot fail on the file's
// data any more, only on the tree's own rules.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "anim/keyframe.hpp"
#include "gfx/buffer.hpp"

namespace tinygltf {
class Model;
}

namespace anim::detail {

struct PlannedMaterial {
    std::string name;
    // Below the data root; empty for the colour uniform, respectively the flat normal.
    std::vector<std::string> color_image;
    std::vector<std::string> normal_image;
    glm::vec3 color{1.0f};
    // Bones of the largest skin drawing with it; 0 for a material of unskinned meshes only.
    std::size_t skinning_joints = 0;
};

struct PlannedPrimitive {
    std::string buffer_name;
    // Index into the planned materials; -1 for none.
    int material = -1;
    gfx::Buffer::Indices indices;
    gfx::Buffer::Vec3s positions;
    // Each of these is empty when the primitive lacks the attribute.
    gfx::Buffer::Vec3s normals;
    gfx::Buffer::Vec2s texcoords;
    gfx::Buffer::Vec3s tangents;
    gfx::Buffer::Vec4s weights;
    gfx::Buffer::Bones bones;
};

struct PlannedNode {
    // Index into the planned nodes; -1 at the top (below the instance folder).
    int parent = -1;
    std::string folder_name;
    std::optional<glm::vec3> translation;
    std::optional<glm::quat> rotation;
    std::optional<glm::vec3> scale;
    // The glTF mesh the node shows, or -1.
    int mesh = -1;
    // A joint of a skin or an ancestor of one; the other top nodes hang below the model frame.
    bool in_skeleton = false;
};

struct PlannedJoint {
    // Index into the skin's planned joints; -1 directly below the skin folder.
    int parent = -1;
    std::string folder_name;
    std::uint32_t joint_index = 0;
};

struct PlannedSkin {
    std::string folder_name;
    // The planned node whose folder holds the node folders of the root joints (the one the
    // renderer walks beside the skin folder); -1 for the instance folder itself.
    int instance_node = -1;
    std::vector<glm::mat4> inverse_binds;
    // Parents before children.
    std::vector<PlannedJoint> joints;
};

struct PlannedTrack {
    std::string name;
    std::vector<std::string> path;
    bool rotation = false;
    std::vector<Keyframe<glm::vec3>> translations;
    std::vector<Keyframe<glm::quat>> rotations;
};

struct PlannedAnimation {
    std::string item_name;
    std::vector<PlannedTrack> tracks;
};

struct ImportPlan {
    bool has_skins = false;
    std::vector<PlannedSkin> skins;
    std::vector<PlannedMaterial> materials;
    // Per mesh, its triangle-list primitives.
    std::vector<std::vector<PlannedPrimitive>> meshes;
    // Per mesh, the skin that draws it: that of the first node showing it with a skin, else -1
    // (an unskinned mesh, drawn at the frames of the nodes that show it).
    std::vector<int> mesh_skins;
    // Parents before children.
    std::vector<PlannedNode> nodes;
    std::vector<PlannedAnimation> animations;
    // What was skipped or replaced, one line each.
    std::vector<std::string> notes;
};

// Throws utils::GltfImportError for a model that cannot be imported whole.
ImportPlan plan_import(const tinygltf::Model& model, const std::string& name);

// Parses the bytes as the file name's form says (see utils::load_gltf); throws
// utils::GltfImportError with the parser's reason, and appends its warnings to `warnings`.
void parse_model(const std::vector<std::uint8_t>& bytes, const std::string& file_name, tinygltf::Model& model,
                 std::string& warnings);

// Whether a name can name an item: not empty, not "." or "..", no "/".
bool is_plain_item_name(const std::string& name);

} // namespace anim::detail
