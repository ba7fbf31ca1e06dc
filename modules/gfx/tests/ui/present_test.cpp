// Drawing UI scenes on the real driver, read back from the window.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include "com/link.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/object_system.hpp"
#include "gfx/viewport_system.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_testing::UiTest;

const glm::u8vec4 black(0, 0, 0, 255);
const glm::u8vec4 red(255, 0, 0, 255);
const glm::u8vec4 green(0, 255, 0, 255);
const glm::u8vec4 blue(0, 0, 255, 255);

class PresentTest : public UiTest {
protected:
    // The base SetUp runs first because it lists the scenes that already exist; "drawn" comes
    // after it, so TearDown sees it as new and erases it.
    void SetUp() override
    {
        UiTest::SetUp();
        make_scene("drawn");
        clear_window();
    }
    gfx::Material* red_material() { return colour("red", {1, 0, 0}); }
    gfx::Material* green_material() { return colour("green", {0, 1, 0}); }
    gfx::Material* blue_material() { return colour("blue", {0, 0, 1}); }
};

TEST_F(PresentTest, LaterElementsAndLayersDrawOverEarlierOnes)
{
    com::Folder* base = layer;
    // box() puts elements in the layer member, so that member points at "top" while the marker is
    // made and is then restored. The marker is inserted first, so only its layer can bring it out
    // on top.
    layer = ui().insert_scene_layer_top(scene, "top");
    ui().insert_objects(box("marker", layer, {20, 20}, {100, 100}, blue_material()), false);
    layer = base;
    ui().insert_objects(box("first", layer, {100, 100}, {100, 100}, red_material()), false);
    ui().insert_objects(box("second", layer, {100, 100}, {130, 100}, green_material()), false);
    ui().present_scene(scene, true, 1.0f);
    // Across x, "first" covers 50 to 150, "second" 80 to 180 and the marker 90 to 110. So 60 is
    // red alone, 160 is green alone, and at 100 all three overlap.
    EXPECT_EQ(window_pixel(60, 100), red);
    EXPECT_EQ(window_pixel(160, 100), green);
    EXPECT_EQ(window_pixel(100, 100), blue);
    EXPECT_EQ(window_pixel(400, 400), black);
}

TEST_F(PresentTest, AChildIsCutAtItsParentsBoxOnlyWithTheScissorFlag)
{
    gfx::UiElement* parent = box("parent", layer, {100, 100}, {200, 200}, red_material());
    // The child is wider than its parent: around the shared centre (200, 200) the bar spans x 100
    // to 300 and y 190 to 210, the parent 150 to 250 both ways.
    auto* child = ui().insert_child_element<gfx::UiElement>("bar", parent, scene, layer, glm::ivec2(200, 20));
    child->create_background_object(green_material());
    ui().insert_objects(parent, false);

    ui().present_scene(scene, true, 1.0f);
    // (220, 200) lies in both boxes, (200, 230) in the parent above the bar, and (280, 200) in the
    // bar but 30 pixels past the parent's edge.
    EXPECT_EQ(window_pixel(220, 200), green);
    EXPECT_EQ(window_pixel(200, 230), red);
    EXPECT_EQ(window_pixel(280, 200), black);

    // Clearing first makes the green at (280, 200) the work of the second call alone.
    clear_window();
    ui().present_scene(scene, false, 1.0f);
    EXPECT_EQ(window_pixel(280, 200), green);
}

TEST_F(PresentTest, TheGlStateIsPutBackAndTheScenesViewAndCameraStayActive)
{
    ui().insert_objects(box("any", layer, {10, 10}, {10, 10}, red_material()), false);
    ui().present_scene(scene, true, 2.0f);
    GLboolean depth_writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    EXPECT_EQ(depth_writes, GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), GL_FALSE);
    EXPECT_EQ(gfx::camera_system()->get_active_camera(), ui().get_scene_camera(scene));
    EXPECT_EQ(gfx::viewport_system()->get_active_viewport(), ui().get_scene_viewport(scene));
}

TEST_F(PresentTest, NothingIsDrawnForANullSceneOrOneWithoutCollection)
{
    // Blending serves as a witness: a scene that is drawn leaves it off, as the previous test
    // checks, so finding it still on means the call returned before touching the GL state.
    glEnable(GL_BLEND);
    ui().present_scene(nullptr, true, 1.0f);
    com::Folder* bare = ui().get_scenes_folder()->push_back<com::Folder>("bare");
    ui().present_scene(bare, true, 1.0f);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    glDisable(GL_BLEND);

    com::Folder* stray = com::root()->push_back<com::Folder>("stray");
    // The collection link takes this folder past the early return that "bare" gets. It is no child
    // of the scenes folder, and the call must then fail a check instead of returning quietly.
    stray->push_back<com::Link>("object_folder.link", gfx::object_system()->get_objects_folder());
    try {
        ui().present_scene(stray, true, 1.0f);
        ADD_FAILURE();
    } catch (const assumption_failure& failure) {
        EXPECT_TRUE(ui_testing::failed_check(failure.what(), "gfx::UiSystem::present_scene::<lambda_1>::operator ()",
                                             "Assumption failure."));
    }
}

TEST_F(PresentTest, AChangedNearPlaneMovesTheAttachedSceneButNotOneOnAnotherFrame)
{
    gfx::Camera* camera = ui().get_scene_camera(scene);
    camera->set_near(0.5f);
    ui().present_scene(scene, false, 1.0f);
    // The attached scene lies 0.01 beyond the near plane, so a near distance of 0.5 gives z =
    // -0.51.
    EXPECT_FLOAT_EQ(ui().get_scene_frame(scene)->origin().z, -0.51f);

    com::Folder* other = ui().create_scene("on_frame");
    auto* holder = com::root()->push_back<com::Folder>("holder");
    ui().assign_object_to_scene(other, holder->push_back<com::Frame>());
    // Passing true keeps the scene on the holder's frame. It shares the camera whose near plane
    // was changed, yet its z must stay at -1.
    ui().assign_camera_to_scene(other, camera, true);
    ui().get_scene_frame(other)->set_origin({0.0f, 0.0f, -1.0f});
    ui().present_scene(other, false, 1.0f);
    EXPECT_EQ(ui().get_scene_frame(other)->origin(), glm::vec3(0.0f, 0.0f, -1.0f));
}

TEST_F(PresentTest, ElementsPastTheWindowEdgesDrawWithTheScissorTestOn)
{
    // A 40 pixel box centred on (-10, -10) spans -30 to 10, so only a 10 pixel corner shows, and
    // (5, 5) lies in it.
    ui().insert_objects(box("corner", layer, {40, 40}, {-10, -10}, red_material()), false);
    // This box ends at x = -80, wholly outside the window. GL rejects a scissor rectangle of
    // negative width, so clipping at the window edge must not produce one.
    ui().insert_objects(box("gone", layer, {40, 40}, {-100, 300}, green_material()), false);
    EXPECT_NO_THROW(ui().present_scene(scene, true, 1.0f));
    EXPECT_EQ(window_pixel(5, 5), red);
}

} // namespace
