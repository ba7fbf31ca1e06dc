// The element base: its items, anchored layout, clip boxes, state-switched pieces and the
// events that climb to the parent.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/object_system.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_testing::child_names;
using ui_testing::UiTest;

// Counts the content changes of what it watches.
struct Probe : com::ContextItem {
    Probe() : com::ContextItem("probe") {}
    void on_content_changed(com::File*) override { ++changes; }
    com::ContextItem* clone() override { return nullptr; }
    int changes = 0;
};

// Keeps the pressed and typed events that reach it, and counts its state changes.
struct Catcher : gfx::UiElement {
    Catcher(std::string name, com::Folder* scene, glm::ivec2 size) : gfx::UiElement(std::move(name), scene, size) {}
    void on_element_pressed(gfx::UiElement* child, glm::vec2 position) override
    {
        // Records the sender and does not call the base, so the event ends here instead of
        // climbing further.
        pressed_by = child;
        pressed_at = position;
    }
    void on_element_text_entered(gfx::UiElement* child, const std::string& text) override
    {
        typed_by = child;
        typed = text;
    }
    void on_state_changed(gfx::State* state) override
    {
        // The change is passed on to the base after counting, so a Catcher still reacts to its
        // state as a plain element does.
        ++state_changes;
        gfx::UiElement::on_state_changed(state);
    }
    gfx::UiElement* pressed_by = nullptr;
    glm::vec2 pressed_at{0.0f};
    gfx::UiElement* typed_by = nullptr;
    std::string typed;
    int state_changes = 0;
};

class ElementTest : public UiTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the scene made after it provides the scene and layer
        // that the helpers below insert into.
        UiTest::SetUp();
        make_scene("elements");
    }

    gfx::UiElement* element(const std::string& name, glm::ivec2 size)
    {
        return ui().insert_element<gfx::UiElement>(name, scene, layer, size);
    }
    gfx::UiElement* child(const std::string& name, gfx::UiElement* parent, glm::ivec2 size)
    {
        return ui().insert_child_element<gfx::UiElement>(name, parent, scene, layer, size);
    }
};

TEST_F(ElementTest, InitializeMakesTheItemsInOrder)
{
    // The lists are compared in order, so adding or moving an item in the element's initialization
    // shows up here. The parent link is present even though this element has no parent.
    gfx::UiElement* made = element("panel", {200, 100});
    EXPECT_EQ(child_names(*made),
              (std::vector<std::string>{"frame", "rect", "background", "foreground", "lights", "transform", "state"}));
    EXPECT_EQ(child_names(*made->find<com::Folder>("frame")), (std::vector<std::string>{"frame", "frame_parent.link"}));
    EXPECT_EQ(child_names(*made->get_transform()), (std::vector<std::string>{"Anchor", "aabb"}));
    EXPECT_EQ(made->get_state()->get_value(), gfx::State::ENABLED);
    EXPECT_EQ(made->get_font_family(), "OpenSans");
    EXPECT_EQ(made->get_font_size(), 48u);
    // The rectangle is centred on the element's own origin, so 200 x 100 pixels become half
    // extents of 100 and 50, converted to metres.
    const glm::vec2 half = metres({100.0f, 50.0f});
    EXPECT_EQ(made->get_rect(), AABB(glm::vec3(-half, 0.0f), glm::vec3(half, 0.0f)));
    // Before any update of the clip boxes the foreground covers the whole 1024 x 768 window.
    EXPECT_EQ(made->get_foreground_scissor()->get(), glm::uvec4(0, 0, 1024, 768));
    EXPECT_EQ(made->get_parent(), nullptr);
    // A zero size gives a default-constructed box, not one computed from the size.
    EXPECT_EQ(element("no_size", {0, 0})->get_rect(), AABB());
}

struct AnchorCase {
    const char* name;
    // Fractions of the parent's size, measured inwards from each side.
    glm::vec4 insets; // bottom, left, top, right
    glm::vec2 half;   // pixels
    glm::vec2 centre; // pixels, from the parent's centre
};

// In the tab strip case the bottom inset of 0.8 leaves heights 80 to 100 of the parent: 20 high,
// so half is 10, and the centre at 90 is 40 above the parent's centre at 50. Where opposite insets
// add up to 1 or more, no space is left between them and the child keeps its own size, centred
// midway between the two anchor lines.
TEST_F(ElementTest, AnchorsPlaceAChildInItsParent)
{
    // A 200 x 100 parent and a 40 x 20 child.
    const std::vector<AnchorCase> cases{
        {"whole parent", {0, 0, 0, 0}, {100, 50}, {0, 0}},
        {"on the high-x edge", {0, 1, 0, 0}, {20, 50}, {100, 0}},
        {"tab strip of 20 in a bar of 100", {0.8f, 0, 0, 0}, {100, 10}, {0, 40}},
        {"insets reaching 1 keep the own height", {0.6f, 0, 0.6f, 0}, {100, 10}, {0, 0}},
        {"insets clamped to 1", {0, 2, 0, 0}, {20, 50}, {100, 0}},
    };
    gfx::UiElement* parent = element("bar", {200, 100});
    for (const AnchorCase& c : cases) {
        // The case name doubles as the element name, so the children of the shared parent stay
        // distinct.
        gfx::UiElement* made = child(c.name, parent, {40, 20});
        gfx::UiElement::set_anchor(made->get_transform(), c.insets.x, c.insets.y, c.insets.z, c.insets.w);
        ui().refresh_element(made);
        const glm::vec2 half = metres(c.half);
        const glm::vec2 centre = metres(c.centre);
        EXPECT_NEAR(made->get_rect().max.x, half.x, 1e-6f) << c.name;
        EXPECT_NEAR(made->get_rect().max.y, half.y, 1e-6f) << c.name;
        EXPECT_NEAR(made->get_rect().min.x, -half.x, 1e-6f) << c.name;
        EXPECT_NEAR(made->get_frame()->origin().x, centre.x, 1e-6f) << c.name;
        EXPECT_NEAR(made->get_frame()->origin().y, centre.y, 1e-6f) << c.name;
    }
}

// Half of 2000 is 1000, so a centre at 1024 - 1000 = 24 puts the right edge on the window's right
// edge and lets the left side run out of view. Vertically the centre is the middle of the window,
// 768 / 2 = 384.
TEST_F(ElementTest, ATopElementLargerThanTheViewportStaysAtItsFarSide)
{
    gfx::UiElement* wide = element("wide", {2000, 100});
    gfx::UiElement::set_anchor(wide->get_transform(), 0, 0, 0, 0);
    ui().refresh_element(wide);
    EXPECT_NEAR(wide->get_frame()->origin().x, metres({1024.0f - 1000.0f, 0.0f}).x, 1e-6f);
    EXPECT_NEAR(wide->get_frame()->origin().y, metres({0.0f, 384.0f}).y, 1e-6f);
}

TEST_F(ElementTest, AnUnsetAnchorLeavesTheElementAndTheSameAnchorTwiceNotifiesNobody)
{
    gfx::UiElement* panel = element("panel", {200, 100});
    panel->get_frame()->set_origin({0.05f, 0.04f, 0.0f});
    ui().refresh_element(panel);
    // A second refresh would reveal an offset that is added again on each call.
    ui().refresh_element(panel);
    EXPECT_EQ(panel->get_frame()->origin(), glm::vec3(0.05f, 0.04f, 0.0f));

    gfx::UiElement::set_anchor(panel->get_transform(), 0.1f, 0.1f, 0.1f, 0.1f);
    // The first refresh applies the new anchor and may change the rectangle. The probe is
    // registered after it, so it hears just the repeated refresh, which has nothing new to write.
    ui().refresh_element(panel);
    Probe probe;
    panel->get_rect_file()->register_on_content_changed(&probe);
    ui().refresh_element(panel);
    panel->get_rect_file()->unregister_on_content_changed(&probe);
    EXPECT_EQ(probe.changes, 0);
}

// Clip boxes are x, y, width, height in pixels. The outer one spans 50 to 150 on both axes. The
// middle one is centred at x = 140 and spans 100 to 180, cut to 100 to 150, which gives a width of
// 50. The inner one spans 40 to 240 and is cut to the same range, keeping its own height of 10
// from y = 95.
TEST_F(ElementTest, ANestedElementIsClippedToAllItsAncestors)
{
    gfx::UiElement* outer = element("outer", {100, 100});
    outer->get_frame()->set_origin(glm::vec3(metres({100, 100}), 0));
    gfx::UiElement* middle = child("middle", outer, {80, 80});
    middle->get_frame()->set_origin(glm::vec3(metres({40, 0}), 0));
    gfx::UiElement* inner = child("inner", middle, {200, 10});
    for (gfx::UiElement* e : {outer, middle, inner})
        e->update_scissors();
    EXPECT_EQ(outer->get_foreground_scissor()->get(), glm::uvec4(50, 50, 100, 100));
    EXPECT_EQ(middle->get_foreground_scissor()->get(), glm::uvec4(100, 60, 50, 80));
    EXPECT_EQ(inner->get_foreground_scissor()->get(), glm::uvec4(100, 95, 50, 10));
    EXPECT_EQ(inner->get_background_scissor()->get(), glm::uvec4(100, 95, 50, 10));
}

// The boxes are unsigned, so a negative edge has to be cut to 0 before it is stored. Centred at
// -10, a 40 pixel element spans -30 to 10 and keeps 0 to 10. Centred at (1030, 770), it starts at
// (1010, 750) and keeps 1024 - 1010 = 14 by 768 - 750 = 18. One wholly outside gets a width of
// zero.
TEST_F(ElementTest, ClipBoxesPastTheWindowAreCutToItInsteadOfWrapping)
{
    struct Case {
        glm::vec2 centre;
        glm::uvec4 clip;
    };
    const std::vector<Case> cases{
        {{-10, -10}, {0, 0, 10, 10}},       // reaching past the scene origin
        {{-100, 50}, {0, 30, 0, 40}},       // wholly left of the window
        {{1030, 770}, {1010, 750, 14, 18}}, // reaching past the far corner
    };
    int n = 0;
    for (const Case& c : cases) {
        gfx::UiElement* made = element("clipped_" + std::to_string(n++), {40, 40});
        made->get_frame()->set_origin(glm::vec3(metres(c.centre), 0));
        made->update_scissors();
        EXPECT_EQ(made->get_foreground_scissor()->get(), c.clip) << c.centre.x;
    }
}

TEST_F(ElementTest, TheStateSwitchesThePiecesMaterialsAndAnEqualValueIsNotAChange)
{
    auto* made = ui().insert_element<Catcher>("button", scene, layer, glm::ivec2(100, 40));
    gfx::Material* enabled = colour("enabled", {0.2f, 0.2f, 0.2f});
    gfx::Material* hovered = colour("hovered", {0.5f, 0.5f, 0.5f});
    gfx::Material* pressed = colour("pressed", {0.9f, 0.9f, 0.9f});
    // The materials are given in the order enabled, hovered, pressed, and the checks below expect
    // each state to select its own.
    com::Folder* piece = made->create_background_object(enabled, hovered, pressed);
    ui().insert_objects(made, false);
    // The folder is looked up once, after the objects were inserted, and used for all the states:
    // a state change swaps the material within the same object.
    com::Folder* object = made->get_object_folder(piece);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(gfx::ObjectSystem::get_material(object), enabled);
    ui().set_state(made, gfx::State::HOVERED);
    EXPECT_EQ(gfx::ObjectSystem::get_material(object), hovered);
    ui().set_state(made, gfx::State::PRESSED);
    EXPECT_EQ(gfx::ObjectSystem::get_material(object), pressed);
    // Setting PRESSED again must not notify, so the count stays at 2, one for HOVERED and one for
    // the first PRESSED.
    ui().set_state(made, gfx::State::PRESSED);
    EXPECT_EQ(made->state_changes, 2);
    // A state value with no material of its own is refused instead of falling back to another one.
    EXPECT_THROW(made->update_objects(made->get_background(), 7), invariant_failure);
}

TEST_F(ElementTest, EventsClimbToTheFirstParentThatTakesThem)
{
    auto* top = ui().insert_element<Catcher>("top", scene, layer, glm::ivec2(300, 300));
    gfx::UiElement* middle = child("middle", top, {200, 200});
    gfx::UiElement* bottom = child("bottom", middle, {100, 100});
    EXPECT_EQ(bottom->get_parent(), middle);
    EXPECT_EQ(middle->get_parent(), top);
    // The middle element does not handle the press and passes it up. The top one is told the
    // element where the event began, not the one that forwarded it, and the position arrives
    // unconverted.
    bottom->on_pressed({0.25f, -0.5f});
    EXPECT_EQ(top->pressed_by, bottom);
    EXPECT_EQ(top->pressed_at, glm::vec2(0.25f, -0.5f));
    middle->on_text_entered("abc");
    EXPECT_EQ(top->typed_by, middle);
    EXPECT_EQ(top->typed, "abc");
    top->on_released({0.0f, 0.0f}); // no parent: nowhere to go, nothing fails
}

TEST_F(ElementTest, PiecesOutsideTheElementAndUnknownStateLinksAreRefused)
{
    gfx::UiElement* made = element("piece_owner", {10, 10});
    gfx::UiElement* other = element("other", {10, 10});
    // A real piece, but in the background of another element, so the refusal is about whose piece
    // it is and not about a missing folder.
    com::Folder* stranger = other->get_background()->push_back<com::Folder>("stranger");
    try {
        made->get_ui_object_frame(stranger);
        ADD_FAILURE();
    } catch (const assumption_failure& failure) {
        EXPECT_TRUE(ui_testing::failed_check(
            failure.what(), "gfx::UiElement::get_ui_object_frame::<lambda_1>::operator ()", "Assumption failure."));
    }
    // This piece does belong to the element, so ownership is not what the next call is refused
    // for.
    com::Folder* own = made->get_background()->push_back<com::Folder>("own");
    EXPECT_THROW(made->_set_object(ui().get_materials_folder(own), ui().get_buffers_folder(own), "other.link",
                                   ui().get_rect_material(), nullptr),
                 assumption_failure);
}

} // namespace

namespace {

// Both children are called "cell" and use the same material, so a rectangle buffer looked up by
// element name alone would be shared, and the later size would overwrite the earlier. The second
// is 30 pixels wide, hence the half width of 15.
TEST_F(ElementTest, SameNamedElementsOfTwoParentsKeepTheirOwnRectangles)
{
    gfx::UiElement* left = element("left", {100, 100});
    gfx::UiElement* right = element("right", {100, 100});
    gfx::UiElement* first = child("cell", left, {10, 10});
    gfx::UiElement* second = child("cell", right, {30, 30});
    first->create_background_object(ui().get_rect_material());
    second->create_background_object(ui().get_rect_material());
    gfx::Buffer* first_buffer = ui().get_enabled_buffer(first->get_background_item());
    gfx::Buffer* second_buffer = ui().get_enabled_buffer(second->get_background_item());
    EXPECT_NE(first_buffer, second_buffer);
    EXPECT_NEAR(second_buffer->get_aabb().max.x, metres({15, 0}).x, 1e-6f);
    // Made again, the rectangle is filled anew in place.
    EXPECT_EQ(ui().get_enabled_buffer(first->create_background_object(ui().get_enabled_material())), first_buffer);
    // After the refill the first rectangle still has its own half width of 5, not the 15 of its
    // namesake.
    EXPECT_NEAR(first_buffer->get_aabb().max.x, metres({5, 0}).x, 1e-6f);
}

} // namespace
