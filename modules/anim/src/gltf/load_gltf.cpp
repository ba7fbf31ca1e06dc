// The importer's build: the items of a checked plan, in the order the tree expects them.

#include "anim/gltf/load_gltf.hpp"

#include "utils/gltf/tinygltf.hpp"

#include "anim/animation.hpp"
#include "anim/animation_player.hpp"
#include "anim/animation_system.hpp"
#include "anim/gltf/import_plan.hpp"
#include "anim/index.hpp"
#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/math_file.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/skinning_nodes.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "gfx/shader_system.hpp"
#include "log_line.hpp"
#include "osi/data.hpp"
#include "osi/index.hpp"

namespace utils {

GltfImportError::GltfImportError(const std::string& reason) : std::runtime_error("[anim] load_gltf: " + reason) {}

namespace {

using Graph = gfx::ShaderGraph;
using DataType = Graph::Node::DataType;
using anim::detail::ImportPlan;

enum LitInput : std::size_t {
    POSITION = 0,
    NORMAL = 1,
    TANGENT = 2,
    FRAGMENT_NORMAL = 3,
    AMBIENT = 4,
    DIFFUSE = 5,
    SPECULAR = 6,
    EMISSION = 7
};

const glm::vec3 default_color(0.0f, 0.75f, 1.0f);

// A texture of the image, sampled at the first texture coordinates.
Graph::Node* texture_node(Graph& graph, const std::vector<std::string>& image)
{
    auto* texture = graph.insert<Graph::TextureNode>(image, DataType::VEC3);
    graph.connect(texture, 0, graph.insert<Graph::VaryingTexcoordNode>(), 0);
    return texture;
}

void add_skinning(Graph& graph, std::size_t joints)
{
    auto* position = graph.insert<Graph::VaryingPositionNode>();
    auto* normal = graph.insert<Graph::VaryingNormalNode>();
    auto* tangent = graph.insert<Graph::VaryingTangentNode>();
    auto* bone = graph.insert<Graph::VaryingBoneNode>();
    auto* weight = graph.insert<Graph::VaryingWeightNode>();
    auto* skinning = graph.insert<Graph::LinearBlendSkinningNode>(joints);
    graph.connect(skinning, Graph::SkinningNode::POSITION, position, 0);
    graph.connect(skinning, Graph::SkinningNode::NORMAL, normal, 0);
    graph.connect(skinning, Graph::SkinningNode::TANGENT, tangent, 0);
    graph.connect(skinning, Graph::SkinningNode::WEIGHTS, weight, 0);
    graph.connect(skinning, Graph::SkinningNode::BONE_INDICES, bone, 0);
    for (const std::size_t input : {POSITION, NORMAL, TANGENT}) {
        graph.disconnect(graph.get_master_node(), input);
        graph.connect(graph.get_master_node(), input, skinning, input);
    }
}

// The image when its file is there below the data root; else none, with a line: the loader
// refuses a file it cannot open, and a missing texture must not stop the import halfway.
std::vector<std::string> existing_image(const std::vector<std::string>& image, const std::string& material)
{
    if (image.empty())
        return image;
    std::filesystem::path file = osi::get_data() ? osi::get_data()->path() : std::filesystem::path("data");
    for (const std::string& part : image)
        file /= part;
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec))
        return image;
    anim::detail::log_line("load_gltf: material '" + material + "': no image file " + file.string() +
                           "; the colour uniform is used");
    return {};
}

gfx::Material* build_material(anim::detail::PlannedMaterial planned, const std::string& name)
{
    planned.color_image = existing_image(planned.color_image, planned.name);
    planned.normal_image = existing_image(planned.normal_image, planned.name);
    auto* graph = gfx::shader_system()->insert_shader<Graph>({name}, planned.name + "_shader", gfx::Shader::LIT);
    Graph::Node* master = graph->get_master_node();
    Graph::Node* color = planned.color_image.empty()
        ? static_cast<Graph::Node*>(graph->insert<Graph::UniformNode>("color", DataType::VEC3))
        : texture_node(*graph, planned.color_image);
    graph->connect(master, AMBIENT, color, 0);
    graph->connect(master, DIFFUSE, color, 0);
    auto* black = graph->insert<Graph::ConstantNode>(glm::vec3(0.0f));
    graph->connect(master, EMISSION, black, 0);
    graph->connect(master, SPECULAR, black, 0);
    Graph::Node* normal = planned.normal_image.empty()
        ? static_cast<Graph::Node*>(graph->insert<Graph::ConstantNode>(glm::vec3(0.5f, 0.5f, 1.0f)))
        : texture_node(*graph, planned.normal_image);
    graph->connect(master, FRAGMENT_NORMAL, normal, 0);
    if (planned.skinning_joints > 0)
        add_skinning(*graph, planned.skinning_joints);
    gfx::Material* material = gfx::material_system()->insert_material(planned.name, graph, {name});
    // The file's base colour, where the colour is a uniform (a new uniform starts black).
    if (com::Folder* uniforms = material->get_uniforms(); uniforms && uniforms->find("color"))
        material->set_uniform("color", planned.color);
    return material;
}

com::Folder* build_skins(const ImportPlan& plan, const std::string& name)
{
    com::Folder* model = anim::animation_system()->skeletons()->push_back<com::Folder>(name);
    for (const anim::detail::PlannedSkin& skin : plan.skins) {
        com::Folder* folder = model->push_back<com::Folder>(skin.folder_name);
        folder->push_back<com::MathFile<std::vector<glm::mat4>>>(std::string("inverseBindMatrices"),
                                                                 skin.inverse_binds);
        std::vector<com::Folder*> joints;
        joints.reserve(skin.joints.size());
        for (const anim::detail::PlannedJoint& joint : skin.joints) {
            com::Folder* parent = joint.parent == -1 ? folder : joints[std::size_t(joint.parent)];
            com::Folder* made = parent->push_back<com::Folder>(joint.folder_name);
            made->push_back<com::MathFile<unsigned int>>(std::string("joint_index"), joint.joint_index);
            joints.push_back(made);
        }
    }
    return model;
}

// The folders of the planned nodes, in plan order. Top nodes outside the skeletons hang below
// the model frame, so that it places the unskinned meshes; the skeletons' joints stay as they
// were, since a skinned mesh is drawn at the model frame already.
std::vector<com::Folder*> build_nodes(const ImportPlan& plan, com::Folder* instance, com::Frame* model_frame)
{
    std::vector<com::Folder*> folders;
    std::vector<com::Frame*> frames;
    for (const anim::detail::PlannedNode& node : plan.nodes) {
        com::Folder* parent = node.parent == -1 ? instance : folders[std::size_t(node.parent)];
        com::Folder* folder = parent->push_back<com::Folder>(node.folder_name);
        auto* frame = folder->push_back<com::Frame>();
        com::Frame* above = node.parent != -1 ? frames[std::size_t(node.parent)]
            : node.in_skeleton                ? nullptr
                                              : model_frame;
        if (above != nullptr)
            folder->push_back<com::Link>(com::Frame::parent_link_name, above);
        if (node.translation)
            frame->set_origin(*node.translation);
        if (node.rotation)
            frame->set_rotation(*node.rotation);
        if (node.scale)
            frame->set_scale(*node.scale);
        folders.push_back(folder);
        frames.push_back(frame);
    }
    return folders;
}

// The render objects of one mesh, drawn once per frame link.
struct MeshObjects {
    std::vector<com::Folder*> objects;
    // Into the plan's skins; -1 without an imported skin.
    int skin = -1;
    bool skinned = false;
};

gfx::Material* default_material(bool skinned)
{
    gfx::MaterialSystem& system = *gfx::material_system();
    return skinned ? system.insert_default_lit_skinning_material("gltf_material", {"game"}, default_color)
                   : system.insert_default_lit_material("gltf_static_material", {"game"}, default_color);
}

gfx::Buffer* build_buffer(anim::detail::PlannedPrimitive& primitive, const std::string& name)
{
    gfx::Buffer* buffer =
        gfx::buffer_system()->insert_buffer(primitive.buffer_name, gfx::Buffer::TRIANGLES, {"game", name});
    buffer->insert_indices(primitive.indices);
    buffer->insert_positions(primitive.positions);
    if (!primitive.normals.empty())
        buffer->insert_normals(primitive.normals);
    if (!primitive.texcoords.empty())
        buffer->insert_texcoords(primitive.texcoords);
    if (!primitive.tangents.empty())
        buffer->insert_tangents(primitive.tangents);
    if (!primitive.weights.empty())
        buffer->insert_weights(primitive.weights);
    if (!primitive.bones.empty())
        buffer->insert_bones(primitive.bones);
    return buffer;
}

std::vector<MeshObjects> build_meshes(ImportPlan& plan, const std::string& name,
                                      const std::vector<gfx::Material*>& materials, gfx::Material* material,
                                      com::Folder* skeletons, GltfImport& result)
{
    std::vector<MeshObjects> meshes(plan.meshes.size());
    for (std::size_t m = 0; m < plan.meshes.size(); ++m) {
        MeshObjects& made = meshes[m];
        made.skinned = plan.mesh_skins[m] != -1;
        made.skin = skeletons ? plan.mesh_skins[m] : -1;
        for (anim::detail::PlannedPrimitive& primitive : plan.meshes[m]) {
            gfx::Buffer* buffer = build_buffer(primitive, name);
            gfx::Material* drawn = material;
            if (drawn == nullptr)
                drawn = primitive.material == -1 ? default_material(made.skinned)
                                                 : materials[std::size_t(primitive.material)];
            com::Folder* object =
                gfx::object_system()->insert_object({"game", name, primitive.buffer_name}, drawn, buffer);
            if (result.objects == nullptr)
                result.objects = object;
            // The renderer reads the inverse bind matrices and the joint folders of the folder
            // this names: the skin folder of the skin that draws the mesh.
            if (made.skin != -1)
                object->push_back<com::Link>(std::string("skeleton.link"),
                                             skeletons->subfolders()[std::size_t(made.skin)]);
            made.objects.push_back(object);
        }
    }
    return meshes;
}

// Draws an object at a frame, naming the skeleton instance the renderer walks for that draw.
void draw_at(com::Folder* object, com::Frame* frame, com::Folder* skeleton_instance)
{
    com::Link* link = gfx::object_system()->push_frame_back(object, frame, "");
    object->find<com::Folder>("skeletons")->push_back<com::Link>(link->name(), skeleton_instance);
}

// A skinned mesh is drawn at the model frame, with the node folder that holds its skin's root
// joints (walked beside the skin folder's joints); an unskinned one at the frame of every node
// that shows it, or at the model frame when none does.
void place_meshes(const std::vector<MeshObjects>& meshes, const ImportPlan& plan,
                  const std::vector<com::Folder*>& node_folders, com::Folder* instance, com::Frame* model_frame)
{
    std::vector<std::vector<com::Frame*>> shown(meshes.size());
    for (std::size_t n = 0; n < plan.nodes.size(); ++n)
        if (const int mesh = plan.nodes[n].mesh; mesh != -1 && !meshes[std::size_t(mesh)].skinned)
            shown[std::size_t(mesh)].push_back(node_folders[n]->find<com::Frame>("frame"));
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const MeshObjects& made = meshes[m];
        const int node = made.skin == -1 ? -1 : plan.skins[std::size_t(made.skin)].instance_node;
        com::Folder* skeleton_instance = node == -1 ? instance : node_folders[std::size_t(node)];
        if (shown[m].empty())
            shown[m].push_back(model_frame);
        for (com::Folder* object : made.objects)
            for (com::Frame* frame : shown[m])
                draw_at(object, frame, skeleton_instance);
    }
}

void build_animations(ImportPlan& plan, const std::string& name, com::Folder* instance, GltfImport& result)
{
    anim::AnimationSystem* system = anim::animation_system();
    for (anim::detail::PlannedAnimation& planned : plan.animations) {
        anim::Animation* animation = system->insert_animation(planned.item_name);
        for (anim::detail::PlannedTrack& track : planned.tracks) {
            if (track.rotation)
                animation->insert_track<glm::quat>(track.name, track.path, "set_rotation", std::move(track.rotations));
            else
                animation->insert_track<glm::vec3>(track.name, track.path, "set_origin", std::move(track.translations));
        }
        // One player per animation: the first one plays under the model's name, the others
        // wait paused under their animation's name for a script to start them.
        if (result.animation == nullptr) {
            result.animation = animation;
            system->insert_player(name + ".player", animation, instance);
        } else {
            const std::string& item = planned.item_name;
            const std::string base = item.substr(0, item.size() - std::string(".anim").size());
            system->insert_player(base + ".player", animation, instance)->set_paused(true);
        }
    }
}

} // namespace

GltfImport load_gltf(const std::vector<std::uint8_t>& bytes, const std::string& file_name, const std::string& name,
                     gfx::Material* material, com::Frame* frame, const std::vector<com::Folder*>& skeletons)
{
    tinygltf::Model model;
    std::string warnings;
    anim::detail::parse_model(bytes, file_name, model, warnings);
    if (!warnings.empty())
        anim::detail::log_line("load_gltf: parser warnings: " + warnings);
    ImportPlan plan = anim::detail::plan_import(model, name);
    for (const std::string& note : plan.notes)
        anim::detail::log_line("load_gltf: " + note);

    anim::AnimationSystem* system = anim::animation_system();
    GltfImport result;
    result.instance = system->instances()->push_back<com::Folder>(name);
    const bool import_skins = plan.has_skins && skeletons.empty();
    if (import_skins)
        result.skeletons = build_skins(plan, name);
    std::vector<gfx::Material*> materials;
    for (const anim::detail::PlannedMaterial& planned : plan.materials)
        materials.push_back(build_material(planned, name));
    if (frame == nullptr) {
        // In the first skin folder; a model without one keeps its frame in its instance folder.
        com::Folder* home = result.skeletons ? result.skeletons->subfolders().front() : result.instance;
        frame = home->push_back<com::Frame>();
    }
    const std::vector<MeshObjects> meshes = build_meshes(plan, name, materials, material, result.skeletons, result);
    place_meshes(meshes, plan, build_nodes(plan, result.instance, frame), result.instance, frame);
    build_animations(plan, name, result.instance, result);
    return result;
}

} // namespace utils
