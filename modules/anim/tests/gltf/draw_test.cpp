// The robot end to end: imported, animated by animator rounds with a set dt, drawn through the
// renderer and read back from the window.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "anim/animator.hpp"
#include "com/frame.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "import_testing.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"
#include "osi/window.hpp"

namespace {

using namespace import_testing;

glm::u8vec4 window_pixel(int x, int y)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glm::u8vec4 pixel(0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

// A camera 2.5 m in front of the robot at the height of its chest, looking down -z with a
// 90 degree view, and a white light shining along -z.
class RobotScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scene and the robot are made once for the suite: the tree keeps them.
        static com::Folder* made_scene = nullptr;
        static com::Folder* made_sun = nullptr;
        static utils::GltfImport made_robot;
        if (made_scene == nullptr) {
            build();
            made_scene = scene;
            made_sun = sun;
            made_robot = robot;
        }
        scene = made_scene;
        sun = made_sun;
        robot = made_robot;
        gfx::CameraSystem& cameras = *gfx::camera_system();
        cameras.activate_camera(cameras.get_cameras_folder()->find<com::Folder>("anim_test"));
    }

    void build()
    {
        scene = com::root()->push_back<com::Folder>("robot_scene");
        com::Frame* eye = scene->push_back<com::Folder>("eye")->push_back<com::Frame>();
        eye->set_origin({0.0f, 0.8f, 2.5f});
        gfx::CameraSystem& cameras = *gfx::camera_system();
        gfx::Camera* camera = cameras.insert_camera({"anim_test"});
        camera->set_relative(false);
        camera->set_min_corner({-0.25f, -0.25f});
        camera->set_max_corner({0.25f, 0.25f});
        camera->set_near(0.25f);
        camera->set_far(100.0f);
        com::Folder* folder = cameras.get_cameras_folder()->find<com::Folder>("anim_test");
        cameras.set_frame(folder, eye);
        cameras.activate_camera(folder);
        com::Frame* light_frame = scene->push_back<com::Folder>("light")->push_back<com::Frame>();
        sun = gfx::light_system()->insert_light<gfx::DirectionalLight>({"anim_test", "sun"}, light_frame,
                                                                       glm::vec4(1.0f));
        robot = import(read_file("data/models/robot.glb"), "robot.glb", "drawn");
        for (com::Folder* object :
             {robot.objects, dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", "drawn", "drawn_Body1"}))})
            gfx::object_system()->insert_light(object, sun);
    }

    void TearDown() override
    {
        gfx::camera_system()->activate_default_camera();
        glFinish();
    }

    // The window's pixel at a point of the plane z = 0 (the camera sees 2.5 m to each side).
    glm::u8vec4 pixel_at(float x, float y)
    {
        const glm::ivec2 size(osi::get_window()->size());
        const float half = 2.5f;
        return window_pixel(int(float(size.x) * (0.5f + 0.5f * x / half)),
                            int(float(size.y) * (0.5f + 0.5f * (y - 0.8f) / half)));
    }

    std::vector<glm::u8vec4> draw()
    {
        gfx::renderer()->clear_render_buffers(false);
        // This model's collection only: models of other cases stand at the same place.
        gfx::renderer()->present_collection(dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", "drawn"})),
                                            gfx::Renderer::FORWARD);
        // Lower torso, upper torso, head, and left of the head where the turned spine takes it.
        return {pixel_at(0.0f, 0.25f), pixel_at(0.0f, 0.75f), pixel_at(0.0f, 1.25f), pixel_at(-0.35f, 1.1f)};
    }

    void rounds(int count, float dt)
    {
        auto* animator = dynamic_cast<anim::Animator*>(at({"anim", "animator.run"}));
        for (int i = 0; i < count; ++i) {
            osi::get_timer()->set_dt(dt);
            animator->next_round();
            osi::get_timer()->finish_round();
        }
    }

    com::Folder* scene = nullptr;
    com::Folder* sun = nullptr;
    utils::GltfImport robot;
};

TEST_F(RobotScene, JointsFollowTheKeysAndThePictureFollowsTheJoints)
{
    const std::vector<glm::u8vec4> rest = draw();
    // Torso in its paint (1, 0.5, 0.1), head in the default colour (0, 0.75, 1), lit head-on.
    for (const glm::u8vec4& torso : {rest[0], rest[1]}) {
        EXPECT_GT(torso.r, 200);
        EXPECT_NEAR(torso.g, 128, 30);
        EXPECT_LT(torso.b, 60);
    }
    EXPECT_LT(rest[2].r, 30);
    EXPECT_GT(rest[2].g, 150);
    EXPECT_GT(rest[2].b, 200);
    const glm::u8vec4 background = rest[3];
    EXPECT_NE(background, rest[0]);

    // Four rounds of 0.25 s: the player reaches the middle key.
    rounds(4, 0.25f);
    auto* hips = dynamic_cast<com::Frame*>(robot.instance->locate({"Armature", "Hips", "frame"}));
    auto* spine = dynamic_cast<com::Frame*>(robot.instance->locate({"Armature", "Hips", "Spine", "frame"}));
    EXPECT_NEAR(glm::distance(hips->origin(), glm::vec3(0, 0.7f, 0)), 0.0f, 1e-5f);
    const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    EXPECT_NEAR(std::abs(glm::dot(spine->rotation(), turned)), 1.0f, 1e-5f);

    const std::vector<glm::u8vec4> moved = draw();
    // The lower torso rose with the hips and stays painted where it was; the spine's quarter
    // turn laid the upper torso across the middle where the head was, and took the head out to
    // the left.
    EXPECT_EQ(moved[0], rest[0]);
    EXPECT_GT(moved[2].r, 200);
    EXPECT_LT(moved[2].b, 60);
    EXPECT_LT(moved[3].r, 30);
    EXPECT_GT(moved[3].b, 200);

    // Back at the start after a whole loop of 2 s.
    rounds(4, 0.25f);
    EXPECT_NEAR(glm::distance(hips->origin(), glm::vec3(0, 0.5f, 0)), 0.0f, 1e-5f);
    EXPECT_EQ(draw(), rest);
}

// Three unskinned boxes on three nodes: one placed by its translation, one by a matrix of
// translation and scale, one by a parent's translation and its own. Each is in its own colour.
tinygltf::Model make_props()
{
    tinygltf::Model model;
    tools::GltfWriter writer(model);
    const glm::vec3 colours[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        tinygltf::Material material;
        material.name = "Colour" + std::to_string(i);
        material.pbrMetallicRoughness.baseColorFactor = {colours[i].r, colours[i].g, colours[i].b, 1.0};
        model.materials.push_back(material);
        tools::SkinnedMesh box;
        box.box({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f}, [](tools::SkinnedVertex&) {});
        tinygltf::Primitive primitive = box.primitive(writer, i);
        primitive.attributes.erase("JOINTS_0");
        primitive.attributes.erase("WEIGHTS_0");
        tinygltf::Mesh mesh;
        mesh.name = "Box" + std::to_string(i);
        mesh.primitives = {primitive};
        model.meshes.push_back(mesh);
    }
    model.nodes = {tools::node("Left", {-1.5f, 0.8f, 0.0f}), tools::node("Right", {}),
                   tools::node("Holder", {0.0f, 1.0f, 0.0f}, {3}), tools::node("Top", {0.0f, 0.8f, 0.0f})};
    model.nodes[0].mesh = 0;
    // Scale 2 and translation (1.5, 0.8, 0), column-major.
    model.nodes[1].matrix = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1.5, 0.8, 0, 1};
    model.nodes[1].mesh = 1;
    model.nodes[3].mesh = 2;
    tinygltf::Scene scene;
    scene.nodes = {0, 1, 2};
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    writer.finish();
    return model;
}

TEST_F(RobotScene, UnskinnedMeshesAreDrawnAtTheirNodes)
{
    const utils::GltfImport props = import(make_props(), "props");
    for (const char* box : {"props_Box00", "props_Box10", "props_Box20"})
        gfx::object_system()->insert_light(dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", "props", box})),
                                           sun);
    auto* right = dynamic_cast<com::Frame*>(props.instance->locate({"Right", "frame"}));
    ASSERT_NE(right, nullptr);
    EXPECT_NEAR(glm::distance(right->origin(), glm::vec3(1.5f, 0.8f, 0.0f)), 0.0f, 1e-6f);
    EXPECT_NEAR(glm::distance(right->scale(), glm::vec3(2.0f)), 0.0f, 1e-6f);

    const auto present = [] {
        gfx::renderer()->clear_render_buffers(false);
        gfx::renderer()->present_collection(dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", "props"})),
                                            gfx::Renderer::FORWARD);
    };
    present();
    const glm::u8vec4 left = pixel_at(-1.5f, 0.8f), right_box = pixel_at(1.5f, 0.8f), top = pixel_at(0.0f, 1.8f);
    // Where a box stood at the model frame, and where the doubled box reaches but a plain one would not.
    const glm::u8vec4 origin = pixel_at(0.0f, 0.0f), wide = pixel_at(1.5f + 0.3f, 0.8f);
    EXPECT_GT(left.r, 150);
    EXPECT_LT(left.g, 40);
    EXPECT_GT(right_box.g, 150);
    EXPECT_LT(right_box.r, 40);
    EXPECT_EQ(wide, right_box);
    EXPECT_GT(top.b, 150);
    EXPECT_LT(top.r, 40);
    EXPECT_EQ(origin, pixel_at(-2.2f, -1.2f)); // the background

    // The model frame places the whole model.
    com::Frame* model_frame = dynamic_cast<com::Frame*>(props.instance->find("frame"));
    ASSERT_NE(model_frame, nullptr);
    model_frame->set_origin({0.0f, -0.5f, 0.0f});
    present();
    EXPECT_GT(pixel_at(-1.5f, 0.3f).r, 150);
    EXPECT_LT(pixel_at(-1.5f, 0.3f).g, 40);
    EXPECT_GT(pixel_at(0.0f, 1.3f).b, 150);
}

} // namespace
