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
        for (com::Folder* object : {robot.objects, dynamic_cast<com::Folder*>(at({"gfx", "objects", "game", "drawn",
                                                                                  "drawn_Body1"}))})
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
        return window_pixel(int(float(size.x) * (0.5f + 0.5f * x / half)), int(float(size.y) * (0.5f + 0.5f * (y - 0.8f) / half)));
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

} // namespace
