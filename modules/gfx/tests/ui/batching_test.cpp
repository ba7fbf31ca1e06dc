// Batched drawing against the renderer's walk, read back from the window: overlapping elements
// on two layers, clip boxes, pieces sharing a material and a frame, lines and several lines of
// text; then after a joined piece moved, a joined mesh was edited, an element was erased, clip
// boxes were rewritten in place and a parent frame moved.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "com/frame.hpp"
#include "com/runner.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/object_system.hpp"
#include "gfx/ui/font_loader.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gl_testing/gl_call_count.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_testing::black;
using ui_testing::red;
using ui_testing::UiTest;
using ui_testing::white;

class BatchingTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        make_scene("batched");
        gfx::Material* red = colour("red", {1, 0, 0});
        panel = box("panel", layer, {300, 200}, {300, 300}, red);
        // A stripe wider than the panel, cut at its clip box, in the panel's material and frame.
        stripe = panel->get_background()->push_back<com::Folder>("stripe");
        panel->insert_frame(stripe, nullptr);
        stripe_buffer = gfx::buffer_generators()->insert_procedural_rectangle(metres({250, 10}), "stripe_buffer",
                                                                              ui().get_scene_object_path(scene, panel));
        panel->set_object(stripe, red, stripe_buffer);
        panel_material = red;
        panel->create_border_object(colour("blue", {0, 0, 1}));
        auto* bar = ui().insert_child_element<gfx::UiElement>("bar", panel, scene, layer, glm::ivec2(120, 40));
        gfx::UiElement::set_anchor(bar->get_transform(), 0.0f, 0.0f, 0.8f, 0.6f);
        bar->create_background_object(colour("green", {0, 1, 0}));
        ui().insert_objects(panel, false);

        text = ui().insert_element<gfx::StaticText>("words", scene, layer, glm::ivec2(400, 200), "Hx\nHx\nHx", false);
        text->get_frame()->set_origin(glm::vec3(metres({380, 330}), 0.0f));
        ui().insert_objects(text, false);
        text->request_fonts_to_load("OpenSans", 48, false, false);
        if (const gfx::FontProps* props = gfx::font_loader()->get_font_props("OpenSans-Regular", 48))
            wait_for(*props);

        wait_for_glyphs();

        com::Folder* base = layer;
        layer = ui().insert_scene_layer_top(scene, "top");
        ui().insert_objects(box("cover", layer, {120, 120}, {430, 230}, colour("white", {1, 1, 1})), false);
        layer = base;
    }

    // The picture drawn one way, from a cleared window.
    std::vector<glm::u8vec4> drawn(bool batched)
    {
        ui().set_batched_drawing(batched);
        clear_window();
        ui().present_scene(scene, true, 1.0f);
        return window_pixels();
    }

    void expect_same_picture(const std::string& when)
    {
        const std::vector<glm::u8vec4> walked = drawn(false);
        const std::vector<glm::u8vec4> batched = drawn(true);
        ASSERT_EQ(walked.size(), batched.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < walked.size(); ++i)
            differing += walked[i] != batched[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << when;
    }

    // The font's image arrives through the updaters after its description.
    void wait_for_glyphs()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            osi::run_runners(osi::get_updaters(), [](com::Runner*) { return true; });
            clear_window();
            ui().present_scene(scene, true, 1.0f);
            if (text_pixels() > 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Light pixels of the text's glyphs where they cross the panel, below the cover.
    static std::size_t text_pixels()
    {
        std::size_t lit = 0;
        for (int x = 340; x < 430; ++x)
            for (int y = 295; y < 400; ++y) {
                const glm::u8vec4 p = window_pixel(x, y);
                lit += p.g > 0 && p.b > 0 ? 1 : 0;
            }
        return lit;
    }

    // Written in place: the tree around the files stays as it was.
    static void set_every_clip(com::Folder* folder, const glm::uvec4& box)
    {
        for (com::File* file : folder->files())
            if (auto* clip = dynamic_cast<gfx::ObjectSystem::ScissorFile*>(file))
                clip->set(box);
        for (com::Folder* child : folder->subfolders())
            set_every_clip(child, box);
    }

    gfx::UiElement* panel = nullptr;
    gfx::Material* panel_material = nullptr;
    com::Folder* stripe = nullptr;
    gfx::Buffer* stripe_buffer = nullptr;
    gfx::StaticText* text = nullptr;
};

TEST_F(BatchingTest, TheBatchedPictureIsTheWalkedOneWithFewerCalls)
{
    const std::vector<glm::u8vec4> walked = drawn(false);
    const std::int64_t walked_calls = gl_testing::GlCallCount::of([this] { ui().present_scene(scene, true, 1.0f); });
    const std::vector<glm::u8vec4> batched = drawn(true);
    const std::int64_t batched_calls = gl_testing::GlCallCount::of([this] { ui().present_scene(scene, true, 1.0f); });
    EXPECT_TRUE(walked == batched);
    // The panel's background with its stripe, and the three lines of text.
    EXPECT_EQ(ui().get_joined_runs(scene), 2u);
    EXPECT_LT(batched_calls, walked_calls);
    // The picture holds what the scene has: the stripe is cut at the panel, text and cover drawn.
    EXPECT_EQ(window_pixel(300, 300), red);
    EXPECT_EQ(window_pixel(430, 230), white);
    EXPECT_EQ(window_pixel(460, 300), black);
    EXPECT_GT(text_pixels(), 0u);
}

TEST_F(BatchingTest, AJoinedPieceMovedBetweenFramesIsDrawnWhereItIsNow)
{
    expect_same_picture("before");
    stripe->find<com::Folder>(gfx::UiElement::frame_folder_name)
        ->find<com::Frame>(com::Frame::default_name)
        ->set_origin(glm::vec3(metres({0, 60}), 0.0f));
    expect_same_picture("after the stripe moved");
}

TEST_F(BatchingTest, AJoinedMeshEditedBetweenFramesIsDrawnAsItIsNow)
{
    expect_same_picture("before");
    gfx::Buffer::Vec3s narrower = *stripe_buffer->get_positions();
    for (glm::vec3& p : narrower)
        p.x *= 0.25f;
    stripe_buffer->erase_positions();
    stripe_buffer->insert_positions(narrower);
    expect_same_picture("after the stripe's mesh changed");
    EXPECT_EQ(window_pixel(200, 300), red);
}

TEST_F(BatchingTest, AnElementErasedBetweenFramesIsGoneFromTheNextOne)
{
    expect_same_picture("before");
    ASSERT_GT(text_pixels(), 0u);
    ui().erase_element(text);
    expect_same_picture("after the text went");
    EXPECT_EQ(text_pixels(), 0u);
}

// One element added, removed or changed between frames: the picture is the walked one, and only
// the run that element's draws belong to is joined again.
struct ElementChange {
    const char* name;
    void (*make)(BatchingTest&);
    std::size_t joined;
    std::size_t rejoined;
};

class AfterAnElementChange : public BatchingTest, public ::testing::WithParamInterface<ElementChange> {
public:
    using BatchingTest::layer;
    using BatchingTest::panel;
    using BatchingTest::panel_material;
    using BatchingTest::scene;
    using BatchingTest::stripe_buffer;
    using BatchingTest::text;
    using UiTest::box;
    using UiTest::colour;
    using UiTest::metres;
    using UiTest::ui;
};

TEST_P(AfterAnElementChange, OnlyItsOwnRunIsJoinedAgain)
{
    expect_same_picture("before");
    ASSERT_EQ(ui().get_joined_runs(scene), 2u);
    GetParam().make(*this);
    expect_same_picture(GetParam().name);
    EXPECT_EQ(ui().get_joined_runs(scene), GetParam().joined);
    EXPECT_EQ(ui().get_rejoined_runs(scene), GetParam().rejoined);
}

void add_element(BatchingTest& test)
{
    auto& t = static_cast<AfterAnElementChange&>(test);
    t.ui().insert_objects(t.box("added", t.layer, {60, 60}, {150, 600}, t.colour("lime", {0, 1, 0})), false);
}

void erase_text(BatchingTest& test)
{
    auto& t = static_cast<AfterAnElementChange&>(test);
    t.ui().erase_element(t.text);
}

// The stripe's mesh narrowed: the panel's run is joined again, the text's kept.
void narrow_stripe(BatchingTest& test)
{
    gfx::Buffer& mesh = *static_cast<AfterAnElementChange&>(test).stripe_buffer;
    gfx::Buffer::Vec3s narrower = *mesh.get_positions();
    for (glm::vec3& p : narrower)
        p.x *= 0.25f;
    mesh.erase_positions();
    mesh.insert_positions(narrower);
}

// Another piece in the panel's material and frame; it comes after the border, so it joins no run.
void add_piece_to_panel(BatchingTest& test)
{
    auto& t = static_cast<AfterAnElementChange&>(test);
    com::Folder* piece = t.panel->get_background()->push_back<com::Folder>("post");
    t.panel->insert_frame(piece, nullptr);
    gfx::Buffer* mesh = gfx::buffer_generators()->insert_procedural_rectangle(
        t.metres({10, 250}), "post_buffer", t.ui().get_scene_object_path(t.scene, t.panel));
    t.panel->set_object(piece, t.panel_material, mesh);
}

INSTANTIATE_TEST_SUITE_P(Changes, AfterAnElementChange,
                         ::testing::Values(ElementChange{"added", add_element, 2, 0},
                                           ElementChange{"erased", erase_text, 1, 0},
                                           ElementChange{"mesh_edited", narrow_stripe, 2, 1},
                                           ElementChange{"piece_added", add_piece_to_panel, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchingTest, AnElementAddedBetweenFramesIsDrawnThere)
{
    expect_same_picture("before");
    ui().insert_objects(box("added", layer, {60, 60}, {150, 600}, colour("lime", {0, 1, 0})), false);
    expect_same_picture("after");
    EXPECT_EQ(window_pixel(150, 600), ui_testing::green);
    EXPECT_EQ(window_pixel(300, 300), red);
}

// What the renderer's walk refuses, the batched drawing refuses with the same words.
TEST_F(BatchingTest, AMaterialErasedBetweenFramesFailsAsInTheWalk)
{
    expect_same_picture("before");
    gfx::Material* green = colour("green", {0, 1, 0});
    green->folder()->erase(green);
    std::string texts[2];
    for (const bool batched : {false, true}) {
        ui().set_batched_drawing(batched);
        try {
            ui().present_scene(scene, true, 1.0f);
            ADD_FAILURE() << "drawn without its material, batched " << batched;
        } catch (const assumption_failure& failure) {
            texts[batched ? 1 : 0] = failure.what();
        }
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_TRUE(ui_testing::failed_check(texts[1], "gfx::Renderer::present_object::<lambda_1>::operator ()",
                                         "Assumption failure."));
}

} // namespace

TEST_F(BatchingTest, ClipBoxesRewrittenBetweenFramesCutTheNextOne)
{
    expect_same_picture("before");
    const std::vector<glm::u8vec4> before = drawn(true);
    set_every_clip(ui().get_scene_objects(scene), glm::uvec4(0u, 0u, 330u, 330u));
    expect_same_picture("after the clip boxes changed");
    EXPECT_FALSE(drawn(true) == before);
}

TEST_F(BatchingTest, AParentFrameMovedBetweenFramesTakesItsChildrensPiecesAlong)
{
    expect_same_picture("before");
    const std::vector<glm::u8vec4> before = drawn(true);
    panel->get_frame()->move_origin(glm::vec3(metres({-40, 30}), 0.0f));
    expect_same_picture("after the panel moved");
    EXPECT_FALSE(drawn(true) == before);
}
