// What a present lays out again: nothing for an unchanged scene, the changed element with what
// lies in its sides, everything when the camera moves. Read back from the window.

#include <array>

#include <gtest/gtest.h>

#include "com/frame.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_testing::black;
using ui_testing::blue;
using ui_testing::green;
using ui_testing::red;
using ui_testing::UiTest;
using Layouts = std::array<int, 3>;

// Counts the writes of an element's screen box: every layout of the element makes one.
struct LayoutCount : com::ContextItem {
    explicit LayoutCount(gfx::UiElement* watched) : com::ContextItem("layout_count"), element(watched)
    {
        file()->register_on_content_changed(this);
    }
    ~LayoutCount() noexcept(false) override { file()->unregister_on_content_changed(this); }
    void on_content_changed(com::File*) override { ++layouts; }
    com::ContextItem* clone() override { return nullptr; }
    com::File* file() const { return element->get_transform()->find<com::File>(gfx::Transform::aabb_name); }
    gfx::UiElement* element;
    int layouts = 0;
};

class LayoutTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        make_scene("laid_out");
        clear_window();
        // A panel holding an anchored bar, and a box beside the panel.
        panel = box("panel", layer, {200, 200}, {200, 200}, colour("red", {1, 0, 0}));
        bar = ui().insert_child_element<gfx::UiElement>("bar", panel, scene, layer, glm::ivec2(40, 40));
        gfx::UiElement::set_anchor(bar->get_transform(), 0.0f, 0.0f, 0.8f, 0.8f);
        bar->create_background_object(colour("green", {0, 1, 0}));
        ui().insert_objects(panel, false);
        beside = box("beside", layer, {50, 50}, {500, 200}, colour("blue", {0, 0, 1}));
        ui().insert_objects(beside, false);
        ui().present_scene(scene, true, 1.0f);
    }

    // Draws the scene from a cleared window; how often the panel, the bar and the box beside
    // were laid out meanwhile.
    Layouts present_counting()
    {
        LayoutCount panel_count(panel), bar_count(bar), beside_count(beside);
        clear_window();
        ui().present_scene(scene, true, 1.0f);
        return {panel_count.layouts, bar_count.layouts, beside_count.layouts};
    }

    gfx::UiElement* panel = nullptr;
    gfx::UiElement* bar = nullptr;
    gfx::UiElement* beside = nullptr;
};

TEST_F(LayoutTest, AnUnchangedSceneIsDrawnWithoutLayingOutAnyElement)
{
    const std::vector<glm::u8vec4> first = window_pixels();
    EXPECT_EQ(present_counting(), (Layouts{0, 0, 0}));
    EXPECT_EQ(present_counting(), (Layouts{0, 0, 0}));
    EXPECT_TRUE(window_pixels() == first);
    // The bar sits in the panel's lower-left corner.
    EXPECT_EQ(window_pixel(120, 120), green);
    EXPECT_EQ(window_pixel(250, 250), red);
    EXPECT_EQ(window_pixel(500, 200), blue);
}

TEST_F(LayoutTest, AMovedPanelLaysOutItselfAndItsBarButNotTheBoxBeside)
{
    panel->get_frame()->set_origin(glm::vec3(metres({300, 400}), 0.0f));
    EXPECT_EQ(present_counting(), (Layouts{1, 1, 0}));
    // The bar followed, and its clip box with it.
    EXPECT_EQ(window_pixel(220, 320), green);
    EXPECT_EQ(window_pixel(120, 120), black);
    EXPECT_EQ(window_pixel(350, 450), red);
    // Settled: the next frame lays out nothing.
    EXPECT_EQ(present_counting(), (Layouts{0, 0, 0}));
}

TEST_F(LayoutTest, AnAnchorChangedInsideLaysOutOnlyThatElement)
{
    gfx::UiElement::set_anchor(bar->get_transform(), 0.8f, 0.8f, 0.0f, 0.0f);
    EXPECT_EQ(present_counting(), (Layouts{0, 1, 0}));
    EXPECT_EQ(window_pixel(280, 280), green);
    EXPECT_EQ(window_pixel(120, 120), red);
}

TEST_F(LayoutTest, AMovedCameraLaysOutTheWholeScene)
{
    gfx::Camera* camera = ui().get_scene_camera(scene);
    com::Frame* frame = gfx::camera_system()->get_frame(camera->folder());
    frame->set_origin(frame->origin() + glm::vec3(metres({10, 0}), 0.0f));
    EXPECT_EQ(present_counting(), (Layouts{1, 1, 1}));
}

TEST_F(LayoutTest, AnElementAddedBetweenFramesIsLaidOutAndDrawn)
{
    gfx::UiElement* late = ui().insert_child_element<gfx::UiElement>("late", panel, scene, layer, glm::ivec2(40, 40));
    gfx::UiElement::set_anchor(late->get_transform(), 0.8f, 0.8f, 0.0f, 0.0f);
    late->create_background_object(colour("green", {0, 1, 0}));
    ui().insert_objects(panel, false);
    EXPECT_EQ(present_counting()[2], 0);
    EXPECT_EQ(window_pixel(280, 280), green);
    EXPECT_EQ(window_pixel(120, 120), green);
}

} // namespace
