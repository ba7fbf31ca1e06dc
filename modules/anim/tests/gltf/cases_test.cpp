// The importer's edge cases on small changes of the robot: names made unique, the frame of a
// model without skins, primitives without indices or of other modes, narrow joint and weight
// types, step and cubic samplers, texture paths.

#include <gtest/gtest.h>

#include "anim/animation.hpp"
#include "anim/animation_player.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/index.hpp"
#include "gfx/object_system.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/skinning_nodes.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "import_testing.hpp"

namespace {

using namespace import_testing;

// Each case takes the built robot model, changes a few fields in memory, imports the result under
// a model name of its own and then looks up what appeared in the com tree by path. The tree is
// shared by the whole suite and keeps what was imported, so the model names keep the cases apart.
// Node 0 to 3 are the chain Armature, Hips, Spine and Head, and node 6 shows the skinned mesh
// "Body", whose primitive 0 is the torso and primitive 1 the head. Bad node matrices are the one
// change here that makes the importer refuse the model.
gfx::Buffer* buffer(const std::string& model, const std::string& name)
{
    // The cast gives null both for a path that leads nowhere and for an item of another type, so a
    // null result can stand for "no such buffer".
    return dynamic_cast<gfx::Buffer*>(at({"gfx", "buffers", "game", model, name}));
}

TEST(ImportCases, NamesAreMadeUniqueAndEveryUnnamedMaterialGetsItsOwnGraph)
{
    tinygltf::Model m = tools::make_robot();
    m.nodes[2].name = "";   // Spine: no name
    m.nodes[3].name = ".."; // Head: no plain name
    m.materials.push_back(m.materials[0]);
    m.materials[0].name = "";
    m.materials[1].name = "";
    // This comes before the mesh is copied below, so the second mesh uses both unnamed materials
    // too and both of them need an unskinned twin.
    m.meshes[0].primitives[1].material = 1;
    m.meshes.push_back(m.meshes[0]); // a second mesh "Body"
    // The copy is taken before the extra channel is added, so only the first animation holds the
    // Hips translation twice.
    m.animations.push_back(m.animations[0]);
    m.animations[0].channels.push_back(m.animations[0].channels[0]); // Hips translation twice
    testing::internal::CaptureStderr();
    const utils::GltfImport r = import(m, "named");
    testing::internal::GetCapturedStderr();

    // A node whose name is empty or ".." is named after its index, and the skeleton's folders use
    // the same names as the instance's.
    EXPECT_NE(r.instance->locate({"Armature", "Hips", "node2", "node3", "frame"}), nullptr);
    EXPECT_NE(r.skeletons->locate({"Armature", "Hips", "node2", "node3", "joint_index"}), nullptr);
    // No node shows the second mesh with a skin: it is drawn unskinned, through unskinned twins.
    EXPECT_EQ(names(dynamic_cast<com::Folder*>(at({"gfx", "materials", "named"}))),
              (std::vector<std::string>{"material0", "material1", "material0_static", "material1_static"}));
    auto* first = dynamic_cast<gfx::Material*>(at({"gfx", "materials", "named", "material0"}));
    auto* second = dynamic_cast<gfx::Material*>(at({"gfx", "materials", "named", "material1"}));
    // Two materials with the same empty name must not end up sharing one graph.
    EXPECT_NE(first->get_shader(), second->get_shader());
    // A buffer is named model, mesh, primitive index. The second "Body" asks for named_Body0 and
    // named_Body1 again, and a 1 is appended to each: named_Body01 and named_Body11.
    EXPECT_EQ(names(dynamic_cast<com::Folder*>(at({"gfx", "buffers", "game", "named"}))),
              (std::vector<std::string>{"named_Body0", "named_Body1", "named_Body01", "named_Body11"}));
    EXPECT_NE(at({"anim", "animations", "named__Wave1.anim"}), nullptr);
    // A player for each animation: the first plays, the second waits paused.
    auto* first_player = dynamic_cast<anim::BlendedPlayer*>(at({"anim", "players", "named.player"}));
    auto* second_player = dynamic_cast<anim::BlendedPlayer*>(at({"anim", "players", "named__Wave1.player"}));
    ASSERT_NE(first_player, nullptr);
    ASSERT_NE(second_player, nullptr);
    EXPECT_FALSE(first_player->paused());
    EXPECT_TRUE(second_player->paused());
    EXPECT_EQ(second_player->animation(), at({"anim", "animations", "named__Wave1.anim"}));
    EXPECT_EQ(names(r.animation),
              (std::vector<std::string>{"Hips_translation.track", "node2_rotation.track", "Hips_translation1.track"}));
}

TEST(ImportCases, AModelWithoutSkinsKeepsItsFrameInItsInstanceFolder)
{
    tinygltf::Model m = tools::make_robot();
    m.skins.clear();
    // The node must let go of its skin as well, since a node naming a skin that does not exist
    // makes the importer refuse the model.
    m.nodes[6].skin = -1;
    m.animations.clear();
    // No default scene: scene 0 counts; no indices: 0 .. n-1.
    m.defaultScene = -1;
    m.meshes[0].primitives[1].indices = -1;
    const utils::GltfImport r = import(m, "plain");
    EXPECT_EQ(r.skeletons, nullptr);
    EXPECT_EQ(r.animation, nullptr);
    EXPECT_EQ(at({"anim", "players", "plain.player"}), nullptr);
    // No skins: the model's frame and the node showing the mesh, which hangs below it.
    EXPECT_EQ(names(r.instance), (std::vector<std::string>{"frame", "Body"}));
    auto* body = dynamic_cast<com::Frame*>(r.instance->locate({"Body", "frame"}));
    ASSERT_NE(body, nullptr);
    // The node's frame hangs below the model's frame, so moving the model's frame moves the mesh
    // with it.
    EXPECT_EQ(body->parent(), r.instance->find("frame"));
    com::Folder* frames = gfx::ObjectSystem::get_frames(r.objects);
    EXPECT_EQ(frames->links()[0]->target(), body);
    EXPECT_EQ(gfx::ObjectSystem::get_skeleton(r.objects), nullptr);
    const gfx::Buffer::Indices& indices = *buffer("plain", "plain_Body1")->get_indices();
    // The head has 24 vertices, so the indices run from 0 to 23. The assert stops the case before
    // the loop could read past a shorter list.
    ASSERT_EQ(indices.size(), 24u);
    for (std::uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(indices[i], i);
    // A given skeleton list keeps the skins out, the frame in the instance folder again.
    // A given material draws every primitive; a given frame places them.
    com::Folder* elsewhere = com::root()->push_back<com::Folder>("elsewhere");
    auto* place = elsewhere->push_back<com::Frame>();
    gfx::Material* own = gfx::material_system()->insert_default_lit_material("own", {"anim_test"}, glm::vec3(1.0f));
    testing::internal::CaptureStderr();
    // The same robot, skins included, is imported with its material, frame and skeleton list
    // supplied by the caller.
    const utils::GltfImport given =
        utils::load_gltf(tools::glb_bytes(tools::make_robot()), "r.glb", "given", own, place, {elsewhere});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(given.skeletons, nullptr);
    // With a frame given, the instance folder gets none of its own; the objects below link
    // straight to the given one.
    EXPECT_EQ(given.instance->find("frame"), nullptr);
    for (const char* primitive : {"given_Body0", "given_Body1"}) {
        auto* object = dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", "given", primitive}));
        EXPECT_EQ(gfx::ObjectSystem::get_material(object), own);
        EXPECT_EQ(gfx::ObjectSystem::get_frames(object)->links()[0]->target(), place);
    }
}

// The bones of the skinning node of a material's graph; 0 without one.
std::uint64_t skinning_bones(const std::string& model, const std::string& material)
{
    auto* graph = dynamic_cast<gfx::ShaderGraph*>(at({"gfx", "shaders", model, material + "_shader"}));
    // A missing graph gives the largest 64-bit value instead of 0, so it cannot pass for a graph
    // without skinning when a case expects 0.
    if (graph == nullptr)
        return ~std::uint64_t(0);
    for (const auto& node : graph->nodes)
        if (const auto* skinning = dynamic_cast<const gfx::ShaderGraph::LinearBlendSkinningNode*>(node.get()))
            return skinning->bone_count;
    return 0;
}

TEST(ImportCases, EachMaterialHoldsTheBonesOfItsLargestSkinAndUnskinnedMeshesNone)
{
    tinygltf::Model m = tools::make_robot();
    // A second skin of six joints (the robot's five and the armature) on a second copy of the
    // body, and a third copy shown without a skin.
    tinygltf::Skin wide = m.skins[0];
    wide.name = "Wide";
    // Node 0 is the armature, which makes six joints out of five.
    wide.joints.push_back(0);
    // The inherited accessor holds five matrices, and a count that differs from the number of
    // joints is refused, so the wider skin goes without.
    wide.inverseBindMatrices = -1;
    m.skins.push_back(wide);
    m.meshes.push_back(m.meshes[0]);
    m.meshes[1].name = "Wide";
    m.meshes.push_back(m.meshes[0]);
    m.meshes[2].name = "Plain";
    m.nodes.push_back(tools::node("WideBody", {}));
    m.nodes.back().mesh = 1;
    m.nodes.back().skin = 1;
    m.nodes.push_back(tools::node("PlainBody", {1, 0, 0}));
    m.nodes.back().mesh = 2;
    // The robot has eight nodes, 0 to 7, so the two added ones are 8 and 9. They must be scene
    // roots to be shown.
    m.scenes[0].nodes.push_back(8);
    m.scenes[0].nodes.push_back(9);
    testing::internal::CaptureStderr();
    const utils::GltfImport r = import(m, "skins");
    testing::internal::GetCapturedStderr();

    // Skins of five and of six joints both draw with "Paint", so its one graph must hold the
    // larger number, 6.
    EXPECT_EQ(skinning_bones("skins", "Paint"), 6u);
    EXPECT_EQ(skinning_bones("skins", "Paint_static"), 0u);
    // An object carries the name of its buffer, so the buffer's name finds it.
    const auto object = [](const std::string& buffer) {
        return dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", "skins", buffer}));
    };
    EXPECT_EQ(gfx::ObjectSystem::get_skeleton(object("skins_Wide0")), r.skeletons->find("Wide"));
    EXPECT_EQ(gfx::ObjectSystem::get_skeleton(object("skins_Body0")), r.skeletons->find("Armature"));
    // The unskinned copy: no skeleton, the unskinned twin, drawn at its node.
    com::Folder* plain = object("skins_Plain0");
    EXPECT_EQ(gfx::ObjectSystem::get_skeleton(plain), nullptr);
    EXPECT_EQ(gfx::ObjectSystem::get_material(plain), at({"gfx", "materials", "skins", "Paint_static"}));
    EXPECT_EQ(gfx::ObjectSystem::get_frames(plain)->links()[0]->target(), r.instance->locate({"PlainBody", "frame"}));
    // The head primitive names no material, so its unskinned form falls back to the shared default
    // under "game", not to a twin in this model's own folder.
    EXPECT_EQ(gfx::ObjectSystem::get_material(object("skins_Plain1")),
              at({"gfx", "materials", "game", "gltf_static_material"}));
}

TEST(ImportCases, NodeMatricesThatAreNoRigidMotionWithScaleAreRefused)
{
    // The matrices are column-major, four numbers to a column. The first has 0.5 in the bottom
    // row, where an affine matrix has 0. In the second, columns 0 and 1 have the dot product 1 * 0
    // + 0.5 * 1 = 0.5, so they are not at right angles. The third has determinant -1, and the last
    // is one number short of 16.
    const struct {
        std::vector<double> matrix;
        const char* reason;
    } cases[] = {
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5, 0, 0, 0, 1}, "matrix is not affine"},
        {{1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "matrix holds a shear"},
        {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "matrix mirrors"},
        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, "matrix has 15 elements"},
    };
    for (const auto& c : cases) {
        tinygltf::Model m = tools::make_robot();
        m.nodes[6].matrix = c.matrix;
        // The same model name serves every round, because a refused import leaves nothing behind
        // to clash with.
        const Refusal r = refusal(tools::glb_bytes(m), "m.glb", "matrix");
        EXPECT_NE(r.text.find(c.reason), std::string::npos) << r.text;
        EXPECT_TRUE(r.tree_unchanged);
    }
}

TEST(ImportCases, NonTrianglePrimitivesAreSkippedWithALine)
{
    tinygltf::Model m = tools::make_robot();
    m.meshes[0].primitives[1].mode = TINYGLTF_MODE_LINE_STRIP;
    testing::internal::CaptureStderr();
    import(m, "modes");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("[anim] load_gltf: mesh 'Body': a primitive of mode 3 (line strip) is no triangle list; "
                           "skipped\n"),
              std::string::npos)
        << printed;
    // Skipping one primitive does not cost the mesh its others: the torso is still imported.
    EXPECT_NE(buffer("modes", "modes_Body0"), nullptr);
    EXPECT_EQ(buffer("modes", "modes_Body1"), nullptr);
}

TEST(ImportCases, NarrowJointsAndWeightsAreWidened)
{
    tinygltf::Model m = tools::make_robot();
    tools::GltfWriter writer(m);
    const std::vector<glm::u16vec4> joints(24, glm::u16vec4(2, 0, 0, 0));
    // The accessor below is marked normalised, so a byte of 255 stands for 255 / 255 = 1.0. Read
    // as a plain number it would give a weight of 255.
    const std::vector<glm::u8vec4> weights(24, glm::u8vec4(255, 0, 0, 0));
    m.meshes[0].primitives[1].attributes["JOINTS_0"] =
        writer.accessor(joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4);
    m.meshes[0].primitives[1].attributes["WEIGHTS_0"] =
        writer.accessor(weights, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, true);
    // The writer is finished after its last accessor and before the model is turned into bytes.
    writer.finish();
    m.nodes[2].rotation = {0.0, 0.0, 2.0, 0.0}; // a half turn about z, of length 2
    testing::internal::CaptureStderr();
    const utils::GltfImport r = import(m, "narrow");
    testing::internal::GetCapturedStderr();
    auto* spine = dynamic_cast<com::Frame*>(r.instance->locate({"Armature", "Hips", "Spine", "frame"}));
    // glTF stores a quaternion as x, y, z, w while glm's constructor takes w first. The node's (0,
    // 0, 2, 0) divided by its length 2 is z = 1, written here as quat(0, 0, 0, 1).
    EXPECT_EQ(spine->rotation(), glm::quat(0, 0, 0, 1));
    gfx::Buffer* head = buffer("narrow", "narrow_Body1");
    EXPECT_EQ((*head->get_bones())[0], glm::uvec4(2, 0, 0, 0));
    EXPECT_EQ((*head->get_weights())[0], glm::vec4(1, 0, 0, 0));
}

TEST(ImportCases, StepSamplersHoldAndCubicSplinesUseTheKeyValues)
{
    tinygltf::Model m = tools::make_robot();
    tools::GltfWriter writer(m);
    m.animations[0].samplers[0].interpolation = "STEP";
    // Hips translation as a cubic spline: (in-tangent, value, out-tangent) per key.
    m.animations[0].samplers[1].interpolation = "CUBICSPLINE";
    std::vector<glm::vec4> triples;
    const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    // Three keys give nine output values. The tangents are filled with 9 so that one taken for a
    // value would show, and the values are three times too long so that the check below needs the
    // import to normalise them.
    for (const glm::quat& q : {glm::quat(1, 0, 0, 0), turned, glm::quat(1, 0, 0, 0)})
        triples.insert(triples.end(), {glm::vec4(9), 3.0f * tools::xyzw(q), glm::vec4(9)}); // normalised on import
    m.animations[0].samplers[1].output = writer.vec4s(triples);
    writer.finish();
    testing::internal::CaptureStderr();
    const utils::GltfImport r = import(m, "sampled");
    testing::internal::GetCapturedStderr();
    auto* hips = r.animation->find<anim::AnimationTrack<glm::vec3>>("Hips_translation.track");
    // The keys at 0 s and 1 s hold y = 0.5 and 0.7. A step track still gives 0.5 at 0.99 s, where
    // a linear one would be at about 0.698.
    EXPECT_EQ(hips->get_value(0.99f), glm::vec3(0, 0.5f, 0));
    EXPECT_NEAR(hips->get_value(1.0f).y, 0.7f, 1e-6f);
    auto* spine = r.animation->find<anim::AnimationTrack<glm::quat>>("Spine_rotation.track");
    // One keyframe per triple: nine here would mean the tangents had been taken in as keys.
    ASSERT_EQ(spine->keyframes().size(), 3u);
    // The dot product of two unit quaternions is 1 when they are the same rotation with the same
    // sign.
    EXPECT_NEAR(glm::dot(spine->get_value(1.0f), turned), 1.0f, 1e-6f);
}

TEST(ImportCases, OnlyRelativeImageFilesOfPlainNamesBecomeTextures)
{
    tinygltf::Model m = tools::make_robot();
    // In order: a relative path to an existing file, a path that climbs out, an absolute path,
    // embedded data, and a well-formed path to a file that does not exist.
    const char* uris[] = {"vorn/icon/vorn_icon.png", "../paint.png", "/etc/paint.png", "data:image/png;base64,AAAA",
                          "vorn/icon/missing.png"};
    for (const char* uri : uris) {
        tinygltf::Image image;
        image.uri = uri;
        m.images.push_back(image);
        tinygltf::Texture texture;
        // The robot brings no images or textures, so image, texture and the number in the
        // material's name all count from 0 together. Its one material, "Paint", takes index 0, so
        // material n + 1 uses image n.
        texture.source = int(m.images.size()) - 1;
        m.textures.push_back(texture);
        tinygltf::Material material;
        material.name = std::string("uses") + std::to_string(m.textures.size() - 1);
        material.pbrMetallicRoughness.baseColorTexture.index = int(m.textures.size()) - 1;
        m.materials.push_back(material);
    }
    testing::internal::CaptureStderr();
    import(m, "textured");
    const std::string printed = testing::internal::GetCapturedStderr();
    // The missing file passes the check of its name and fails only when looked for, hence a
    // different line, one that names the material by name.
    EXPECT_NE(printed.find("[anim] load_gltf: material 'uses4': no image file "), std::string::npos) << printed;
    for (int image : {1, 2, 3})
        EXPECT_NE(printed.find("[anim] load_gltf: material " + std::to_string(image + 1) + ": image " +
                               std::to_string(image) +
                               " is no relative file of plain names; the colour uniform is used\n"),
                  std::string::npos)
            << printed;
    auto* graph = dynamic_cast<gfx::ShaderGraph*>(at({"gfx", "shaders", "textured", "uses0_shader"}));
    ASSERT_EQ(graph->texture_nodes.size(), 1u);
    // The path is kept as separate folder and file names, not as one string with slashes.
    EXPECT_EQ(graph->texture_nodes[0]->path, (std::vector<std::string>{"vorn", "icon", "vorn_icon.png"}));
    // A rejected image does not refuse the model: the material still gets its graph, only without
    // a texture node.
    for (const char* other : {"uses1_shader", "uses2_shader", "uses3_shader", "uses4_shader"})
        EXPECT_TRUE(dynamic_cast<gfx::ShaderGraph*>(at({"gfx", "shaders", "textured", other}))->texture_nodes.empty());
}

} // namespace
