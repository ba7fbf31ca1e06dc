/*
 * Builds a set of input actions on a given input system. build fetches the keyboard, mouse,
 * pointer and gamepad, creates the camera actions directly on the system, and then adds three
 * named sets with actions of their own. The camera actions come back to the caller as pointers in
 * Actions; the others are not returned, so they have to be reached through the input system by set
 * and action name. Processors are attached at two levels, to a single binding or to a whole
 * action.
 */
#pragma once

// The program's action table on the input system's type devices: the camera's four actions in
// the default set, and the sets of the user interface, the script console and the script log.

#include "osi/input/binding_descriptors.hpp"
#include "osi/input/button_processors.hpp"
#include "osi/input/input_system.hpp"
#include "osi/input/value_processors.hpp"

namespace program_table {

template <typename T>
using Processor = osi::InputProcessorDescriptor<T>;
template <typename T>
using Simple = osi::InputBindingDescriptor<T>;
template <typename T>
using Composite = osi::InputBindingCompositeDescriptor<T>;

// Pointers to what the input system created; they are null until build assigns them, and the
// struct deletes nothing.
struct Actions {
    osi::InputAction<float>* allow_movement = nullptr;
    osi::InputAction<glm::vec2>* rotate_camera = nullptr;
    osi::InputAction<float>* zoom_camera = nullptr;
    osi::InputAction<glm::vec3>* move_camera = nullptr;
};

// Wraps the chosen behavior in a processor, so that one control can feed a press action and a
// release action that differ in this argument alone.
inline Processor<float> button(osi::ButtonBehavior behavior)
{
    return Processor<float>::create<osi::ButtonProcessor>(std::string("button"), behavior, 0.0f);
}

inline Actions build(osi::InputSystem& input)
{
    using glm::vec2;
    using glm::vec3;
    osi::Keyboard* keyboard = input.get_device<osi::Keyboard>();
    osi::Mouse* mouse = input.get_device<osi::Mouse>();
    osi::Pointer* pointer = input.get_device<osi::Pointer>();
    osi::Gamepad* pad = input.get_device<osi::Gamepad>();
    // Counts from Key::A by the first character, so "d" gives A + 3. This needs a lowercase letter
    // and letter keys that follow one another in osi::Key; further characters of the name are
    // ignored.
    const auto key = [keyboard](const char* name) {
        return keyboard->get_key_control(static_cast<int>(osi::Key::A) + (name[0] - 'a'));
    };
    Actions a;
    a.allow_movement = input.create_action_float(
        "allow_movement",
        {Simple<float>("gamepad", pad->button_south()), Simple<float>("mouse", mouse->right_button())}, {});
    // The factor 0.0005 belongs to the pointer binding, while 3.0 belongs to the action that both
    // bindings feed. Tune one source on its binding and the overall speed on the action.
    a.rotate_camera = input.create_action_vec2(
        "rotate_camera",
        {Simple<vec2>("pointer", pointer->delta(),
                      {Processor<vec2>::create<osi::ScaleProcessor<vec2>>(0.0005f, "dpi_per_radian")}),
         Simple<vec2>("gamepad", pad->right_stick(), {Processor<vec2>::create<osi::RepeatProcessor<vec2>>("repeat")})},
        {Processor<vec2>::create<osi::ScaleProcessor<vec2>>(3.0f, "rotation_speed")});
    a.zoom_camera =
        input.create_action_float("zoom_camera",
                                  {Simple<float>("mouse", mouse->scroll()->y()),
                                   Composite<float>("gamepad", pad->left_shoulder(), pad->right_shoulder())},
                                  {Processor<float>::create<osi::InvertProcessor<float>>("invert_zoom"),
                                   Processor<float>::create<osi::ScaleProcessor<float>>(0.75f, "zoom_speed")});
    osi::StickControl* stick = pad->left_stick();
    // The controls come in pairs: a/d, q/e and w/s for the keys, matched by stick left/right, the
    // two triggers and stick up/down. Keep both lists in the same order, or keys and gamepad will
    // move the camera along different axes.
    a.move_camera =
        input.create_action_vec3("move_camera",
                                 {Composite<vec3>("WASDQE", key("a"), key("d"), key("q"), key("e"), key("w"), key("s")),
                                  Composite<vec3>("gamepad", stick->left(), stick->right(), pad->left_trigger(),
                                                  pad->right_trigger(), stick->up(), stick->down())},
                                 {Processor<vec3>::create<osi::ScaleProcessor<vec3>>(5.0f, "move_speed")});

    osi::InputActionSet* ui = input.create_action_set("ui");
    // Reads the same pointer delta as rotate_camera, but without any scaling.
    ui->add_action_vec2("pointer_move", {Simple<vec2>("pointer", pointer->delta())}, {});
    ui->add_action_float("pointer_press",
                         {Simple<float>("pointer", pointer->press(), {button(osi::ButtonBehavior::PressOnly)})}, {});
    ui->add_action_float("pointer_release",
                         {Simple<float>("pointer", pointer->press(), {button(osi::ButtonBehavior::ReleaseOnly)})}, {});
    // Shared by the toggle actions of the two sets below: one has left ctrl as a condition, the
    // other has none. Both actions are called "toggle", so the set name is what tells them apart.
    osi::ButtonControl* backquote = keyboard->get_key_control(static_cast<int>(osi::Key::Backquote));
    input.create_action_set("script_console")
        ->add_action_float(
            "toggle",
            {osi::InputBindingConditionalDescriptor<float>(
                "left_ctrl+backquote_release", {keyboard->get_key_control(static_cast<int>(osi::Key::LeftCtrl))},
                backquote, osi::InputBindingConditionalBehavior::ConditionsUnordered,
                {button(osi::ButtonBehavior::ReleaseOnly)})},
            {});
    input.create_action_set("script_logger")
        ->add_action_float(
            "toggle", {Simple<float>("backquote_release", backquote, {button(osi::ButtonBehavior::ReleaseOnly)})}, {});
    return a;
}

} // namespace program_table
