// The robot imported from its committed JSON and GLB files: the importer's folders, names and
// order, and what it leaves out.

#include <gtest/gtest.h>

#include "anim/animation.hpp"
#include "anim/animation_player.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/math_file.hpp"
#include "gfx/buffer.hpp"
#include "gfx/material.hpp"
#include "gfx/object_system.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "import_testing.hpp"

namespace {

using namespace import_testing;

void expect_robot(const utils::GltfImport& r, const std::string& name)
{
    const std::string what = name;
    // Skins: one folder per skin with its matrices, joints named uniquely in their folder.
    ASSERT_EQ(r.skeletons, at({"anim", "skeletons", name})) << what;
    auto* skin = r.skeletons->find<com::Folder>("Armature");
    ASSERT_NE(skin, nullptr) << what;
    EXPECT_EQ(names(skin), (std::vector<std::string>{"inverseBindMatrices", "Hips", "frame"}));
    auto* binds = skin->find<com::MathFile<std::vector<glm::mat4>>>("inverseBindMatrices");
    ASSERT_NE(binds, nullptr);
    ASSERT_EQ(binds->get().size(), 5u);
    EXPECT_FLOAT_EQ(binds->get()[1][3][1], -0.9f);
    auto* spine = dynamic_cast<com::Folder*>(skin->locate({"Hips", "Spine"}));
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(names(spine), (std::vector<std::string>{"joint_index", "Head", "Arm", "Arm1"}));
    const std::vector<std::pair<std::vector<std::string>, unsigned>> joints = {{{"Hips"}, 0},
                                                                               {{"Hips", "Spine"}, 1},
                                                                               {{"Hips", "Spine", "Head"}, 2},
                                                                               {{"Hips", "Spine", "Arm"}, 3},
                                                                               {{"Hips", "Spine", "Arm1"}, 4}};
    for (const auto& [path, index] : joints) {
        std::vector<std::string> file = path;
        file.push_back("joint_index");
        auto* joint_index = dynamic_cast<com::MathFile<unsigned int>*>(skin->locate(file));
        ASSERT_NE(joint_index, nullptr) << path.back();
        EXPECT_EQ(joint_index->get(), index) << path.back();
    }

    // Node frames: the skeleton nodes and the node showing the mesh, in the scene's hierarchy,
    // with their transforms.
    ASSERT_EQ(r.instance, at({"anim", "instances", name}));
    EXPECT_EQ(names(r.instance), (std::vector<std::string>{"Armature", "Body"}));
    auto* hips = dynamic_cast<com::Frame*>(r.instance->locate({"Armature", "Hips", "frame"}));
    ASSERT_NE(hips, nullptr);
    EXPECT_EQ(hips->origin(), glm::vec3(0, 0.5f, 0));
    EXPECT_EQ(hips->parent(), r.instance->locate({"Armature", "frame"}));
    EXPECT_EQ(names(dynamic_cast<com::Folder*>(r.instance->locate({"Armature", "Hips", "Spine"}))),
              (std::vector<std::string>{"frame", "frame_parent.link", "Head", "Arm", "Arm1"}));

    // Buffers and objects per primitive; the head has no material and takes the shared default.
    for (const auto& [primitive, boxes] : {std::pair{"0", 2u}, std::pair{"1", 1u}}) {
        const std::string buffer_name = name + "_Body" + primitive;
        auto* buffer = dynamic_cast<gfx::Buffer*>(at({"gfx", "buffers", "game", name, buffer_name}));
        ASSERT_NE(buffer, nullptr) << buffer_name;
        EXPECT_EQ(buffer->get_primitive_type(), gfx::Buffer::TRIANGLES);
        EXPECT_EQ(buffer->get_indices()->size(), 36u * boxes);
        EXPECT_EQ(buffer->get_positions()->size(), 24u * boxes);
        EXPECT_EQ(buffer->get_bones()->size(), 24u * boxes);
        EXPECT_EQ(buffer->get_weights()->size(), 24u * boxes);
        EXPECT_EQ(buffer->get_normals()->size(), 24u * boxes);
        auto* object = dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", name, buffer_name}));
        ASSERT_NE(object, nullptr) << buffer_name;
        EXPECT_EQ(gfx::ObjectSystem::get_buffer(object), buffer);
        // The renderer walks the skin folder beside the node folder holding the root joints.
        EXPECT_EQ(gfx::ObjectSystem::get_skeleton(object), skin);
        com::Folder* frames = gfx::ObjectSystem::get_frames(object);
        ASSERT_EQ(frames->links().size(), 1u);
        EXPECT_EQ(frames->links()[0]->target(), skin->find("frame"));
        EXPECT_EQ(gfx::ObjectSystem::get_instance_skeleton(frames->links()[0]), r.instance->find("Armature"));
    }
    EXPECT_EQ(r.objects, at({"gfx", "objects", "game", name, name + "_Body0"}));
    gfx::Material* paint = gfx::ObjectSystem::get_material(r.objects);
    EXPECT_EQ(paint, at({"gfx", "materials", name, "Paint"}));
    EXPECT_EQ(paint->get_shader(), at({"gfx", "shaders", name, "Paint_shader"}));
    EXPECT_EQ(paint->get_uniforms()->find<com::MathFile<glm::vec3>>("color")->get(), glm::vec3(1.0f, 0.5f, 0.1f));
    auto* head = dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", name, name + "_Body1"}));
    EXPECT_EQ(gfx::ObjectSystem::get_material(head), at({"gfx", "materials", "game", "gltf_material"}));

    // The animation: translation and rotation tracks; no track for the scale channel or for the
    // channel on a node outside the skeleton.
    ASSERT_EQ(r.animation, at({"anim", "animations", name + "__Wave.anim"}));
    EXPECT_EQ(names(r.animation), (std::vector<std::string>{"Hips_translation.track", "Spine_rotation.track"}));
    EXPECT_EQ(r.animation->end(), 2.0f);
    auto* track = r.animation->find<anim::IAnimationTrack>("Spine_rotation.track");
    EXPECT_EQ(track->path(), (std::vector<std::string>{"Armature", "Hips", "Spine", "frame"}));
    EXPECT_EQ(track->function_name(), "set_rotation");
    auto* player = dynamic_cast<anim::BlendedPlayer*>(at({"anim", "players", name + ".player"}));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->animation(), r.animation);
    EXPECT_EQ(player->root(), r.instance);
}

TEST(Robot, BothFormsImportTheSameTree)
{
    const struct {
        const char* file;
        const char* name;
    } forms[] = {{"data/models/robot.gltf", "robot"}, {"data/models/robot.glb", "robot_glb"}};
    // The committed model holds only channels that are played: it imports without a word.
    for (const auto& form : forms) {
        testing::internal::CaptureStderr();
        const utils::GltfImport r = import(read_file(form.file), form.file, form.name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        expect_robot(r, form.name);
    }
    // Both models share the one default material.
    auto* shared = at({"gfx", "materials", "game", "gltf_material"});
    for (const char* form : {"robot", "robot_glb"})
        EXPECT_EQ(gfx::ObjectSystem::get_material(
                      dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", form, std::string(form) + "_Body1"}))),
                  shared);
    EXPECT_EQ(dynamic_cast<gfx::Material*>(at({"gfx", "materials", "game", "gltf_material"}))
                  ->get_uniforms()
                  ->find<com::MathFile<glm::vec3>>("color")
                  ->get(),
              glm::vec3(0.0f, 0.75f, 1.0f));
}

TEST(Robot, ChannelsThatAreNotPlayedAreSkippedWithALineEach)
{
    // The robot with a Head scale channel and a rotation channel on "Prop", outside the skeleton.
    testing::internal::CaptureStderr();
    const utils::GltfImport r = import(tools::make_robot(true), "robot_skipping");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[anim] load_gltf: animation 0 channel 3: node 7 is outside every skeleton; skipped\n"
              "[anim] load_gltf: 1 scale and 0 weights channel(s) skipped: only translations and rotations are "
              "animated\n");
    expect_robot(r, "robot_skipping");
}

TEST(Robot, TheExtensionTestIsExact)
{
    // GLB bytes named ".GLB" are read as JSON text, and refused as such, leaving nothing behind.
    const Refusal r = refusal(read_file("data/models/robot.glb"), "robot.GLB", "upper");
    EXPECT_EQ(r.text, "[anim] load_gltf: glTF JSON does not parse");
    EXPECT_TRUE(r.tree_unchanged);
    // JSON text named ".glb" is no GLB container.
    const Refusal json = refusal(read_file("data/models/robot.gltf"), "robot.glb", "lower");
    EXPECT_EQ(json.text, "[anim] load_gltf: not a GLB file");
    EXPECT_TRUE(json.tree_unchanged);
}

} // namespace
