// Pointer and text dispatch over a small scene: two overlapping probes in the default layer, a
// probe of a higher layer over a wider one below, and a probe inside a passive container.

#include <functional>

#include "ui_fixture.hpp"

namespace {

using namespace ui_widgets_test;

// Holds the scene and elements made by one call of build(), so a case can aim at them by pointer.
// Each case pushes pointer, text or key events into the UI system, then compares the hovered,
// pressed and focused elements and the shared log with what it expects. The pointers are good
// until the element or its scene is erased, which one case does deliberately.
struct Probes {
    com::Folder* scene;
    Probe* a = nullptr;
    Probe* b = nullptr;
    Probe* c = nullptr;
    Probe* d = nullptr;
    Probe* f = nullptr;
};

// All probes write to the one log, so its order shows how the events of different elements follow
// each other.
class Dispatch : public UiTest {
protected:
    Probes build(const std::string& name)
    {
        com::Folder* own = ui->create_scene(name);
        // The new scene takes the fixture scene's camera and, on the next line, its frame origin,
        // so a pixel position means the same place in both.
        ui->assign_camera_to_scene(own, ui->get_scene_camera(scene), true);
        ui->get_scene_frame(own)->set_origin(ui->get_scene_frame(scene)->origin());
        com::Folder* lower = own->find<com::Folder>(gfx::UiSystem::default_layer_name);
        com::Folder* upper = ui->insert_scene_layer_top(own, "top");
        Probes p;
        p.scene = own;
        // The order of insertion matters: A and B overlap in the lower layer and the later one, B,
        // must win there.
        p.a = ui->insert_element<Probe>("A", own, lower, glm::ivec2(100, 100), &log);
        p.b = ui->insert_element<Probe>("B", own, lower, glm::ivec2(100, 100), &log);
        p.d = ui->insert_element<Probe>("D", own, lower, glm::ivec2(200, 100), &log);
        p.c = ui->insert_element<Probe>("C", own, upper, glm::ivec2(100, 100), &log);
        auto* box = ui->insert_element<gfx::UiElement>("E", own, lower, glm::ivec2(200, 200));
        p.f = ui->insert_child_element<Probe>("F", box, own, lower, glm::ivec2(50, 50), &log);
        // A covers x from 150 to 250 and B from 200 to 300, so they share 200 to 250. D covers 550
        // to 750 and C, in the upper layer, lies over its left half up to 650.
        place(p.a, {200, 200});
        place(p.b, {250, 200});
        place(p.d, {650, 200});
        place(p.c, {600, 200});
        // F is not placed itself and takes its position from this container.
        place(box, {400, 500});
        for (gfx::UiElement* element : std::initializer_list<gfx::UiElement*>{p.a, p.b, p.d, p.c, box})
            ui->insert_objects(element, false);
        ui->present_scene(own, true, 1.0f);
        ui->activate_scene(name);
        // Cleared last, so that a case's log holds just the events it causes itself.
        log.clear();
        return p;
    }

    // Maps null to an empty string, so a row can write "" for no element.
    static std::string name_of(const gfx::UiElement* element) { return element == nullptr ? "" : element->name(); }

    Log log;
};

// Pointer positions count y from the top of the window. At x = 900 this lies to the right of all
// the probes, D reaching furthest with 750.
const glm::ivec2 empty_spot{900, 700};

// One case: the events to send, the three elements expected afterwards, and the exact log in
// order.
struct Row {
    std::string name;
    std::function<void(gfx::UiSystem*, const Probes&)> act;
    std::string hovered, pressed, focused;
    Log log;
};

TEST_F(Dispatch, EdgeCasesOfHoverPressAndRelease)
{
    // Gives a pixel at a fraction of the element's width and half its height. For A, 0.2 means x =
    // 170, which is clear of B. For B, 0.25 means x = 225, inside the overlap.
    const auto at = [](const gfx::UiElement* e, float fx = 0.5f) { return pixel_at(e, fx, 0.5f); };
    const std::vector<Row> rows{
        {"overlap in one layer: the later element",
         [&](gfx::UiSystem* u, const Probes& p) { u->on_pointer_move(at(p.b, 0.25f)); },
         "B",
         "",
         "",
         {"B state 2"}},
        {"a higher layer over a lower one",
         [&](gfx::UiSystem* u, const Probes& p) {
             // At 0.9 of D's width x is 730, beyond C's right edge, so D is hovered first. C's
             // centre then lies over both and the upper layer wins. The log shows the new element
             // entering its state before the old one leaves.
             u->on_pointer_move(at(p.d, 0.9f));
             u->on_pointer_move(at(p.c));
         },
         "C",
         "",
         "",
         {"D state 2", "C state 2", "D state 1"}},
        {"a point on the box's edge is inside",
         [](gfx::UiSystem* u, const Probes& p) {
             // The box is in normalised device coordinates of the 1024 x 768 window. Pixel 768
             // gives 2 * 768 / 1024 - 1 = 0.5 and y = 192 gives 1 - 2 * 192 / 768 = 0.5; likewise
             // 896 and 96 give 0.75. Both points fall exactly on corners, and the hover holds
             // between them, so one state change is logged.
             p.a->get_transform()->set_aabb(AABB({0.5f, 0.5f, 0.0f}, {0.75f, 0.75f, 0.0f}));
             u->on_pointer_move({768, 192}); // the lower-left corner
             u->on_pointer_move({896, 96});  // the upper-right corner
         },
         "A",
         "",
         "",
         {"A state 2"}},
        {"a press with no hover keeps the focus",
         [&](gfx::UiSystem* u, const Probes& p) {
             u->on_pointer_move(at(p.a, 0.2f));
             u->on_pointer_press(at(p.a, 0.2f), 0);
             u->on_pointer_release(at(p.a, 0.2f), 0);
             // Leaving A ends its hover but not its focus, and the press that follows finds no
             // hovered element to move the focus to.
             u->on_pointer_move(empty_spot);
             u->on_pointer_press(empty_spot, 0);
         },
         "",
         "",
         "A",
         {"A state 2", "A state 3", "A pressed in state 3", "A state 2", "A released in state 2", "A state 1"}},
        {"a press with another button",
         [&](gfx::UiSystem* u, const Probes& p) {
             u->on_pointer_move(at(p.a, 0.2f));
             // Button 1 neither presses nor focuses; the other rows press with button 0.
             u->on_pointer_press(at(p.a, 0.2f), 1);
         },
         "A",
         "",
         "",
         {"A state 2"}},
        {"press, move out, release outside",
         [&](gfx::UiSystem* u, const Probes& p) {
             u->on_pointer_move(at(p.a, 0.2f));
             u->on_pointer_press(at(p.a, 0.2f), 0);
             // While A is pressed, a move is logged as a drag and A keeps its pressed state even
             // outside its box. The release then returns it to state 1 and reports it as outside.
             u->on_pointer_move(empty_spot);
             u->on_pointer_move(empty_spot + glm::ivec2(1, 0));
             u->on_pointer_release(empty_spot, 0);
         },
         "",
         "",
         "A",
         {"A state 2", "A state 3", "A pressed in state 3", "A dragged", "A dragged", "A state 1",
          "A released outside in state 1"}},
        {"press and release inside",
         [&](gfx::UiSystem* u, const Probes& p) {
             u->on_pointer_move(at(p.a, 0.2f));
             u->on_pointer_press(at(p.a, 0.2f), 0);
             u->on_pointer_release(at(p.a, 0.2f), 0);
         },
         "A",
         "",
         "A",
         {"A state 2", "A state 3", "A pressed in state 3", "A state 2", "A released in state 2"}},
        {"no hover while pressed",
         [&](gfx::UiSystem* u, const Probes& p) {
             u->on_pointer_move(at(p.a, 0.2f));
             u->on_pointer_press(at(p.a, 0.2f), 0);
             // No release follows, so A stays pressed and the pointer over C counts as a drag of
             // A.
             u->on_pointer_move(at(p.c));
         },
         "A",
         "A",
         "A",
         {"A state 2", "A state 3", "A pressed in state 3", "A dragged"}},
        {"focus moves only on a press",
         [&](gfx::UiSystem* u, const Probes& p) {
             // Nothing has the focus in the newly activated scene, although the row before left
             // its own A focused, so this text reaches no element.
             u->enter_text("lost");
             u->on_pointer_move(at(p.a, 0.2f));
             u->on_pointer_press(at(p.a, 0.2f), 0);
             u->on_pointer_release(at(p.a, 0.2f), 0);
             u->on_pointer_move(at(p.c));
             // C is hovered by now, but A still has the focus and receives the text. The press on
             // C then moves the focus, and the key goes there.
             u->enter_text("x");
             u->on_pointer_press(at(p.c), 0);
             u->press_key("Left");
         },
         "C",
         "C",
         "C",
         {"A state 2", "A state 3", "A pressed in state 3", "A state 2", "A released in state 2", "C state 2",
          "A state 1", "A text x", "C state 3", "C pressed in state 3", "C key Left"}},
        {"a scene of an unknown name stops all dispatch",
         [&](gfx::UiSystem* u, const Probes& p) {
             // With no scene of that name there is no active scene, and the events below find no
             // element at all.
             u->activate_scene("nowhere");
             u->on_pointer_move(at(p.a, 0.2f));
             u->on_pointer_press(at(p.a, 0.2f), 0);
         },
         "",
         "",
         "",
         {}},
        {"a release with nothing pressed only hovers",
         [&](gfx::UiSystem* u, const Probes& p) { u->on_pointer_release(at(p.a, 0.2f), 0); },
         "A",
         "",
         "",
         {"A state 2"}},
        {"an element in a passive container is found at its place",
         [&](gfx::UiSystem* u, const Probes& p) { u->on_pointer_move(at(p.f)); },
         "F",
         "",
         "",
         {"F state 2"}},
    };
    int index = 0;
    for (const Row& row : rows) {
        // A scene of its own for each row keeps states left by one row, such as a press without a
        // release, out of the next.
        const Probes probes = build("row" + std::to_string(index++));
        row.act(ui, probes);
        EXPECT_EQ(name_of(ui->get_hovered()), row.hovered) << row.name;
        EXPECT_EQ(name_of(ui->get_pressed()), row.pressed) << row.name;
        EXPECT_EQ(name_of(ui->get_focused()), row.focused) << row.name;
        EXPECT_EQ(log, row.log) << row.name;
    }
}

TEST_F(Dispatch, ElementsAndScenesErasedThroughTheTreeAreForgotten)
{
    const Probes p = build("erased");
    ui->on_pointer_move(pixel_at(p.a, 0.2f));
    ui->on_pointer_press(pixel_at(p.a, 0.2f), 0);
    ASSERT_EQ(ui->get_pressed(), p.a);
    // Erases A straight from its folder and not through the UI system, which must still clear its
    // three references to it.
    p.a->folder()->erase(p.a);
    EXPECT_EQ(ui->get_hovered(), nullptr);
    EXPECT_EQ(ui->get_pressed(), nullptr);
    EXPECT_EQ(ui->get_focused(), nullptr);
    ui->on_pointer_move(pixel_at(p.b));
    // The pressed element is gone, so this release just hovers B. The text after it has no focused
    // element to go to.
    ui->on_pointer_release(pixel_at(p.b), 0);
    ui->enter_text("x");
    EXPECT_EQ(ui->get_hovered(), p.b);
    ui->get_scenes_folder()->erase(p.scene);
    EXPECT_EQ(ui->get_active_scene(), nullptr);
    EXPECT_EQ(ui->get_hovered(), nullptr);
    // No checks follow these two calls: they must simply get through without an active scene.
    ui->on_pointer_move({10, 10});
    ui->on_pointer_press({10, 10}, 0);
}

} // namespace

namespace {

TEST_F(Dispatch, TheMouseEvaluationSetsStatesAndThePressWithoutHovering)
{
    const Probes p = build("mouse");
    // Paused, the UI updater stays away and the input system alone follows the mouse.
    osi::get_timer()->set_paused(true);
    push_motion(pixel_at(p.c));
    round();
    // First to last, every element under the mouse: the lower layer's D before the upper C.
    ui->update_from_mouse();
    EXPECT_EQ(log, (Log{"D state 2", "C state 2"}));
    push_button(true);
    round();
    ui->update_from_mouse();
    // The press goes to the first element under the mouse in that order, so D takes it although C
    // is in the higher layer.
    EXPECT_EQ(ui->get_pressed(), p.d);
    EXPECT_EQ(ui->get_focused(), p.d);
    EXPECT_EQ(p.d->get_state()->get_value(), gfx::State::PRESSED);
    EXPECT_EQ(p.c->get_state()->get_value(), gfx::State::HOVERED) << "the press is taken";
    EXPECT_EQ(ui->get_hovered(), nullptr) << "this evaluation never hovers";
    // The button and the timer outlive this case, so both are put back before the next one runs.
    push_button(false);
    round();
    osi::get_timer()->set_paused(false);
}

} // namespace
