// UI scenes: their layout and collection, layers, camera and viewport links, default materials.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/link.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_testing::child_names;
using ui_testing::UiTest;

// Gives the folder that holds a scene's drawable objects, at "ui" and the scene's name under the
// objects folder, or null when no folder stands there.
com::Folder* collection_of(const std::string& scene)
{
    return dynamic_cast<com::Folder*>(gfx::object_system()->get_objects_folder()->locate({"ui", scene}));
}

TEST_F(UiTest, ANewSceneHoldsItsLinksFrameAndDefaultLayerAndItsCollectionMirrorsIt)
{
    com::Folder* made = ui().create_scene("menu");
    // The whole list is compared, so both the set of children and their order are fixed; an added
    // child would fail here too.
    EXPECT_EQ(child_names(*made),
              (std::vector<std::string>{"object_folder.link", "viewport.link", "frame", "default_layer"}));
    EXPECT_EQ(child_names(*made->find<com::Folder>("frame")), std::vector<std::string>{"frame"});
    EXPECT_EQ(ui().get_scene_objects(made), collection_of("menu"));
    // The collection mirrors only the layers; the links and the frame exist on the scene's side
    // alone.
    EXPECT_EQ(child_names(*collection_of("menu")), std::vector<std::string>{"default_layer"});
    EXPECT_EQ(ui().get_scene_viewport(made), gfx::viewport_system()->get_default_viewport());
    EXPECT_EQ(ui().get_scene("menu"), made);
    // A viewport is linked at creation, but a camera only through assign_camera_to_scene, so the
    // lookup gives null until then.
    EXPECT_EQ(ui().get_scene_camera(made), nullptr);
}

TEST_F(UiTest, ASceneNameInUseIsRefusedAndTheSceneStaysAsItWas)
{
    com::Folder* made = ui().create_scene("menu");
    // The list is taken before the refused call, so that a link, frame or layer added ahead of the
    // failing check would show as a difference.
    const auto before = child_names(*made);
    EXPECT_THROW(ui().create_scene("menu"), assumption_failure);
    EXPECT_EQ(child_names(*made), before);
    EXPECT_EQ(child_names(*collection_of("menu")), std::vector<std::string>{"default_layer"});
}

TEST_F(UiTest, LayerOperationsKeepTheSceneAndItsCollectionInTheSameOrder)
{
    com::Folder* made = ui().create_scene("hud");
    com::Folder* base = made->find<com::Folder>("default_layer");
    // The order grows from default_layer alone: "below" goes in front, "top" at the end,
    // "over_base" directly after the base and "under_base" directly before it. The last two calls
    // come when the base has neighbours on both sides, so they cannot pass by merely using an end
    // of the list.
    ui().insert_scene_layer_bottom(made, "below");
    ui().insert_scene_layer_top(made, "top");
    ui().insert_scene_layer_above(made, base, "over_base");
    ui().insert_scene_layer_under(made, base, "under_base");
    const std::vector<std::string> layers{"below", "under_base", "default_layer", "over_base", "top"};
    std::vector<std::string> scene_layers;
    // The scene keeps its links and frame among the same children as its layers, so these three
    // names are left out before the comparison.
    for (const std::string& name : child_names(*made))
        if (name != "object_folder.link" && name != "viewport.link" && name != "frame")
            scene_layers.push_back(name);
    EXPECT_EQ(scene_layers, layers);
    EXPECT_EQ(child_names(*collection_of("hud")), layers);
    EXPECT_THROW(ui().insert_scene_layer_top(made, "top"), assumption_failure);
    // The duplicate must be refused before either side changes, or the scene and its collection
    // would no longer match.
    EXPECT_EQ(child_names(*collection_of("hud")), layers);
}

TEST_F(UiTest, PixelsBecomeMetresThroughTheWindowsPixelSize)
{
    // The size is set here so that the result does not depend on the display: 1280 pixels of 0.23
    // / 1280 metres come to 0.23, and 720 of 0.13 / 720 to 0.13.
    osi::get_window()->set_pixel_size_in_meters(0.23f / 1280.0f, 0.13f / 720.0f);
    const glm::vec2 m = ui().pixels_to_meters({1280, 720});
    EXPECT_NEAR(m.x, 0.23f, 1e-6f);
    EXPECT_NEAR(m.y, 0.13f, 1e-6f);
}

TEST_F(UiTest, ASceneAttachedToItsCameraSitsJustBeyondTheNearPlane)
{
    com::Folder* made = ui().create_scene("attached");
    gfx::Camera* camera = make_camera("attached_camera");
    // Passing false attaches the scene: its frame becomes a child of the camera's frame, and its
    // origin is set from the camera's centre and near plane.
    ui().assign_camera_to_scene(made, camera, false);
    const glm::vec2 c = camera->get_center();
    EXPECT_EQ(ui().get_scene_camera(made), camera);
    // The negated centre puts the scene's origin at the corner of the view, which lets elements be
    // placed in window pixels counted from there.
    EXPECT_EQ(ui().get_scene_frame(made)->origin(), glm::vec3(-c.x, -c.y, -0.26f));
    EXPECT_EQ(ui().get_scene_frame_parent(made), gfx::camera_system()->get_frame(camera->folder()));
}

TEST_F(UiTest, KeepingTheFrameOnlyRetargetsTheCameraLink)
{
    com::Folder* made = ui().create_scene("kept");
    // An origin that attaching would overwrite; finding it unchanged shows that only the link was
    // set.
    ui().get_scene_frame(made)->set_origin({1.0f, 2.0f, 3.0f});
    gfx::Camera* camera = make_camera("kept_camera");
    ui().assign_camera_to_scene(made, camera, true);
    EXPECT_EQ(ui().get_scene_camera(made), camera);
    EXPECT_EQ(ui().get_scene_frame(made)->origin(), glm::vec3(1.0f, 2.0f, 3.0f));
    // No object was assigned to this scene, so its frame has no parent, and assigning the camera
    // must not give it one.
    EXPECT_EQ(ui().get_scene_frame_parent(made), nullptr);
}

TEST_F(UiTest, TheDefaultMaterialsStandInTheirFolders)
{
    com::Folder* materials = gfx::material_system()->get_materials_folder();
    // The getters must return the very objects in these folders, not equal copies. The fixture's
    // SetUp has inserted them before the test body runs.
    EXPECT_EQ(ui().get_rect_material(), materials->locate({"rect_materials", "rect_material"}));
    EXPECT_EQ(ui().get_enabled_material(), materials->locate({"state_materials", "enabled_material"}));
    EXPECT_EQ(ui().get_hovered_material(), materials->locate({"state_materials", "hovered_material"}));
    EXPECT_EQ(ui().get_pressed_material(), materials->locate({"state_materials", "pressed_material"}));
}

TEST_F(UiTest, ATextureMaterialIsMadeOnceAndFoundAgain)
{
    gfx::Material* first = ui().get_texture_material("vorn_icon.png", {"vorn", "icon"}, true);
    ASSERT_NE(first, nullptr);
    // The material's name is the file name, extension included, with "_material" added.
    EXPECT_EQ(first->name(), "vorn_icon.png_material");
    // The same pointer must come back, so the second call finds the material instead of making
    // another.
    EXPECT_EQ(ui().get_texture_material("vorn_icon.png", {"vorn", "icon"}, true), first);
}

TEST_F(UiTest, LookupsOutsideTheScenesFailTheirChecks)
{
    com::Folder* made = ui().create_scene("checked");
    // This folder has no parent, so a walk up from it cannot reach the scenes folder. The real
    // scene beside it serves the call that needs one valid argument.
    com::Folder outside("outside");
    struct Case {
        std::string function;
        std::function<void()> call;
    };
    // Each case pairs a call with the function whose check must fail. Naming the function matters
    // because the same exception type from a deeper call would otherwise pass. The lambdas capture
    // by reference and run while both folders are alive.
    const std::vector<Case> cases{
        {"gfx::UiSystem::get_object::<lambda_1>::operator ()", [&] { ui().get_object(&outside); }},
        {"gfx::UiSystem::get_frame::<lambda_1>::operator ()", [&] { ui().get_frame(&outside); }},
        {"gfx::UiSystem::get_materials_folder::<lambda_1>::operator ()", [&] { ui().get_materials_folder(&outside); }},
        {"gfx::UiSystem::assign_object_to_scene::<lambda_1>::operator ()",
         [&] { ui().assign_object_to_scene(&outside, made); }},
        {"gfx::UiSystem::get_scene_object_path::<lambda_1>::operator ()",
         [&] { ui().get_scene_object_path(made, &outside); }},
        {"gfx::UiSystem::insert_scene_layer_top::<lambda_1>::operator ()",
         [&] { ui().insert_scene_layer_top(&outside, "x"); }}};
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.function << " did not fail";
        } catch (const assumption_failure& failure) {
            // Some of these functions are templates; failed_check drops template arguments from
            // the message, so the names above are written without them.
            EXPECT_TRUE(ui_testing::failed_check(failure.what(), c.function, "Assumption failure."));
        }
    }
}

} // namespace
