// The program's own action table, built over plain controls that stand in for the device
// controls: the camera runner's four actions and the script console's toggle.

#include <map>

#include "input_fixture.hpp"
#include "osi/input/binding_descriptors.hpp"
#include "osi/input/button_processors.hpp"
#include "osi/input/input_action.hpp"
#include "osi/input/input_action_set.hpp"
#include "osi/input/input_control.hpp"
#include "osi/input/value_processors.hpp"
#include "osi/input/vector_controls.hpp"

using namespace input_test;

namespace {

template <typename T>
using Processor = osi::InputProcessorDescriptor<T>;
using Vec2 = glm::vec2;
using Vec3 = glm::vec3;

// The tree under world owns everything these pointers name, so they are valid from SetUp until
// TearDown. Tests write to the controls and read the actions, and no real device is involved.
struct ProgramActions : InputTest {
    osi::InputActionSet* set = nullptr;
    com::Folder* devices = nullptr;
    std::map<std::string, osi::ButtonControl*> keys;
    osi::ButtonControl *right_button, *button_south, *left_shoulder, *right_shoulder, *left_trigger, *right_trigger;
    osi::ButtonControl *stick_up, *stick_down, *stick_left, *stick_right;
    osi::Vector2Control *pointer_delta, *right_stick, *scroll;
    osi::InputAction<float>*allow_movement, *zoom_camera, *toggle_console;
    osi::InputAction<Vec2>* rotate_camera;
    osi::InputAction<Vec3>* move_camera;

    // Each button has to be a direct child of the devices folder, because next_round() updates
    // just the controls it finds there.
    osi::ButtonControl* button(const std::string& name) { return devices->push_back<osi::ButtonControl>(name); }

    void SetUp() override
    {
        InputTest::SetUp();
        set = world->push_back<osi::InputActionSet>(std::string("default"));
        devices = world->push_back<com::Folder>(std::string("devices"));
        for (const char* name : {"a", "d", "q", "e", "w", "s", "left_ctrl", "backquote"})
            keys[name] = button(name);
        right_button = button("right_button");
        button_south = button("button_south");
        left_shoulder = button("left_shoulder");
        right_shoulder = button("right_shoulder");
        left_trigger = button("left_trigger");
        right_trigger = button("right_trigger");
        stick_up = button("up");
        stick_down = button("down");
        stick_left = button("left");
        stick_right = button("right");
        pointer_delta = devices->push_back<osi::Vector2Control>(std::string("delta"), Vec2(0.0f));
        right_stick = devices->push_back<osi::Vector2Control>(std::string("right_stick"), Vec2(0.0f));
        scroll = devices->push_back<osi::Vector2Control>(std::string("scroll"), Vec2(0.0f));

        // Either button is enough to perform the action, as each has its own binding.
        allow_movement = set->add_action_float("allow_movement",
                                               {osi::InputBindingDescriptor<float>("gamepad", button_south),
                                                osi::InputBindingDescriptor<float>("mouse", right_button)},
                                               {});
        // A binding's processors run before those of the action. A pointer delta of 1000 becomes
        // 0.5 through the binding's 0.0005 and then 1.5 through the action's 3. The stick skips
        // the first factor and has a repeat processor instead, so its values meet only the 3.
        rotate_camera = set->add_action_vec2(
            "rotate_camera",
            {osi::InputBindingDescriptor<Vec2>(
                 "pointer", pointer_delta,
                 {Processor<Vec2>::create<osi::ScaleProcessor<Vec2>>(0.0005f, "dpi_per_radian")}),
             osi::InputBindingDescriptor<Vec2>("gamepad", right_stick,
                                               {Processor<Vec2>::create<osi::RepeatProcessor<Vec2>>("repeat")})},
            {Processor<Vec2>::create<osi::ScaleProcessor<Vec2>>(3.0f, "rotation_speed")});
        // Inversion comes before scaling, so an input of 1 becomes -1 and then -0.75. In the
        // composite the negative control is listed first: the left shoulder gives -1 and the right
        // one +1 before inversion.
        zoom_camera = set->add_action_float(
            "zoom_camera",
            {osi::InputBindingDescriptor<float>("mouse", scroll->y()),
             osi::InputBindingCompositeDescriptor<float>("gamepad", left_shoulder, right_shoulder)},
            {Processor<float>::create<osi::InvertProcessor<float>>("invert_zoom"),
             Processor<float>::create<osi::ScaleProcessor<float>>(0.75f, "zoom_speed")});
        // The six controls are pairs for x, y and z, the negative one first in each. So "a" and
        // "d" are -x and +x, "q" and "e" are -y and +y, "w" and "s" are -z and +z. Swapping two
        // arguments reverses an axis without any compile error.
        move_camera = set->add_action_vec3(
            "move_camera",
            {osi::InputBindingCompositeDescriptor<Vec3>("WASDQE", keys["a"], keys["d"], keys["q"], keys["e"], keys["w"],
                                                        keys["s"]),
             osi::InputBindingCompositeDescriptor<Vec3>("gamepad", stick_left, stick_right, left_trigger, right_trigger,
                                                        stick_up, stick_down)},
            {Processor<Vec3>::create<osi::ScaleProcessor<Vec3>>(5.0f, "move_speed")});

        auto* console = world->push_back<osi::InputActionSet>(std::string("script_console"));
        // The toggle has two requirements: its condition, the control key, must hold, and its
        // processor performs on release only. Pressing the backquote therefore does nothing
        // visible until it is let go.
        toggle_console = console->add_action_float(
            "toggle",
            {osi::InputBindingConditionalDescriptor<float>(
                "left_ctrl+backquote_release", {keys["left_ctrl"]}, keys["backquote"],
                osi::InputBindingConditionalBehavior::ConditionsUnordered,
                {Processor<float>::create<osi::ButtonProcessor>("on_release", osi::ButtonBehavior::ReleaseOnly)})},
            {});
    }

    // One round as the input system runs it: the devices' controls, then the sets.
    void next_round(float dt = 0.02f)
    {
        // The controls come first so that the set works on the values of this round. The cast
        // skips items of the folder that are not controls. The console's set is not updated here,
        // so its toggle depends on the changes of its keys alone.
        round(dt, [this] {
            for (auto* item : devices->items())
                if (auto* control = dynamic_cast<osi::InputControlBase*>(item))
                    control->update();
            set->update();
        });
    }
};

} // namespace

TEST_F(ProgramActions, KeysMoveTheCameraAlongTheirAxes)
{
    struct Row {
        Words held;
        Vec3 direction;
    };
    // Directions are sums per axis and are not normalized: "w" with "d" gives (1, 0, -1), so the
    // action reads (5, 0, -5) after its scale. Opposite keys cancel to zero, and the row without
    // keys checks the idle case.
    const std::vector<Row> table{{{"d"}, {1, 0, 0}},       {{"a"}, {-1, 0, 0}},     {{"e"}, {0, 1, 0}},
                                 {{"q"}, {0, -1, 0}},      {{"s"}, {0, 0, 1}},      {{"w"}, {0, 0, -1}},
                                 {{"w", "d"}, {1, 0, -1}}, {{"a", "d"}, {0, 0, 0}}, {{}, {0, 0, 0}}};
    for (const Row& row : table) {
        for (const auto& name : row.held)
            keys[name]->write(1.0f);
        next_round();
        EXPECT_EQ(move_camera->value(), row.direction * 5.0f) << row.held.size();
        // The keys are released and a round is run before the next row, or a key still held would
        // add its direction to that row too.
        for (const auto& name : row.held)
            keys[name]->write(0.0f);
        next_round();
        EXPECT_EQ(move_camera->value(), Vec3(0.0f));
    }
}

TEST_F(ProgramActions, APointerDeltaOf1000TurnsByOneAndAHalfRadians)
{
    Vec2 turned(0.0f);
    // The sum is taken over events, so a delta that performed twice would show up as too large a
    // turn. The subscription is declared after the variable it writes to and is therefore
    // destroyed before it.
    osi::detail::Subscription rotate(rotate_camera->performed(),
                                     [&turned](const osi::InputContext<Vec2>& c) { turned += c.value; });
    right_button->write(1.0f);
    next_round();
    EXPECT_TRUE(allow_movement->is_performed());
    // 400 units give 0.6 and the next 600 give 0.9, together 1.5 radians.
    pointer_delta->write({400.0f, 0.0f});
    next_round();
    pointer_delta->write({600.0f, 0.0f});
    next_round();
    // Nothing in this test clears the delta between rounds, so it is written back to zero by hand.
    // That lets the action return to waiting and adds nothing to the sum.
    pointer_delta->write({0.0f, 0.0f});
    next_round();
    // The products are rounded in float, so x gets a tolerance. Zero stays exactly zero through
    // both scales, so y is compared exactly.
    EXPECT_NEAR(turned.x, 1.5f, 1e-5f);
    EXPECT_EQ(turned.y, 0.0f);
    EXPECT_EQ(rotate_camera->phase(), osi::InputPhase::Waiting);
    right_button->write(0.0f);
    next_round();
    EXPECT_FALSE(allow_movement->is_performed());
}

TEST_F(ProgramActions, WheelAndShouldersZoom)
{
    std::vector<float> zooms;
    osi::detail::Subscription zoom(zoom_camera->performed(),
                                   [&zooms](const osi::InputContext<float>& c) { zooms.push_back(c.value); });
    scroll->write({0.0f, 1.0f}); // a wheel step up moves forward
    // The write alone has to perform the action, as no round has run yet. The assertion also
    // protects the call to back(), which is undefined on an empty vector.
    ASSERT_FALSE(zooms.empty());
    EXPECT_FLOAT_EQ(zooms.back(), -0.75f);
    // The wheel goes back to rest and the list is emptied, so the next value can only come from
    // the shoulder button.
    scroll->write({0.0f, 0.0f});
    next_round();
    zooms.clear();
    right_shoulder->write(1.0f);
    ASSERT_FALSE(zooms.empty());
    EXPECT_FLOAT_EQ(zooms.back(), -0.75f);
}

TEST_F(ProgramActions, TheConsoleTogglesOnlyWithItsModifierHeld)
{
    int toggles = 0;
    osi::detail::Subscription toggle(toggle_console->performed(),
                                     [&toggles](const osi::InputContext<float>&) { ++toggles; });
    auto* ctrl = keys["left_ctrl"];
    auto* backquote = keys["backquote"];
    // Each half of the tap gets its own round. The toggle belongs to the second half, because it
    // answers to the release.
    const auto tap = [&] {
        backquote->write(1.0f);
        next_round();
        backquote->write(0.0f);
        next_round();
    };
    tap();
    EXPECT_EQ(toggles, 0);
    ctrl->write(1.0f);
    tap();
    EXPECT_EQ(toggles, 1);
    ctrl->write(0.0f);
    tap();
    EXPECT_EQ(toggles, 1);

    // A press that began before the modifier is swallowed with its release.
    backquote->write(1.0f);
    // The three writes share one round, so their order alone decides. The modifier is held at the
    // release, but it was not held when the press began.
    ctrl->write(1.0f);
    backquote->write(0.0f);
    next_round();
    EXPECT_EQ(toggles, 1);
    // The modifier is still down. A whole tap counts again, so the swallowed press leaves nothing
    // behind that would block the next one.
    tap();
    EXPECT_EQ(toggles, 2);
}
