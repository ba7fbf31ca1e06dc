/*
 * Defines the input devices as folders of controls, names the keys, and announces changes of a
 * device's state through one event. Constructors create the controls and cache pointers to them,
 * so no search by name is needed later. Updates and resets run over the registered controls. The
 * touchscreen does more: a TouchState written to its input control is spread over a slot per touch
 * id and a row of fingers without gaps, and the first finger drives the primary touch, whose
 * values are passed on to pointer controls.
 */
#include "osi/input/input_devices.hpp"

#include <stdexcept>

#include "com/reflection/bind.hpp"
#include "osi/input/input_system.hpp"

namespace osi {

namespace {

// Ties the enum to the list below: 26 letters and 10 digits take codes 1 to 36, pause is the 40th
// name after them (76) and numpad_equals the 47th (83).
static_assert(static_cast<int>(Key::NumpadEquals) == 83 && static_cast<int>(Key::Pause) == 76);

// Names of the key codes 1 to 120, in code order.
std::vector<std::string> build_key_names()
{
    // The position in this list is the key code minus 1, so an entry added, dropped or moved
    // shifts the names of the keys after it.
    std::vector<std::string> names;
    names.reserve(key_count);
    for (char letter = 'a'; letter <= 'z'; ++letter)
        names.emplace_back(1, letter);
    for (int digit = 1; digit <= 9; ++digit)
        names.push_back("digit_" + std::to_string(digit));
    // Zero follows nine: digit_1 to digit_9 are codes 27 to 35 and digit_0 is 36.
    names.emplace_back("digit_0");
    for (const char* name :
         {"space",           "enter",        "tab",          "backquote",     "quote",        "semicolon",
          "comma",           "period",       "slash",        "backslash",     "left_bracket", "right_bracket",
          "minus",           "equals",       "left_shift",   "right_shift",   "left_alt",     "right_alt",
          "left_ctrl",       "right_ctrl",   "left_meta",    "right_meta",    "context_menu", "escape",
          "left_arrow",      "right_arrow",  "up_arrow",     "down_arrow",    "backspace",    "page_down",
          "page_up",         "home",         "end",          "insert",        "delete",       "caps_lock",
          "num_lock",        "print_screen", "scroll_lock",  "pause",         "numpad_enter", "numpad_divide",
          "numpad_multiply", "numpad_plus",  "numpad_minus", "numpad_period", "numpad_equals"})
        names.emplace_back(name);
    for (int digit = 0; digit <= 9; ++digit)
        names.push_back("numpad_" + std::to_string(digit));
    for (int f = 1; f <= 24; ++f)
        names.push_back("f_" + std::to_string(f));
    for (const char* name : {"media_play_pause", "media_rewind", "media_forward"})
        names.emplace_back(name);
    return names;
}

const std::vector<std::string>& key_names()
{
    static const std::vector<std::string> names = build_key_names();
    return names;
}

com::Reflection::Arguments change_payload(InputDevice::Change change)
{
    return {com::Reflection::make_value(to_string(change))};
}

} // namespace

std::string to_string(Key key)
{
    const int code = static_cast<int>(key);
    if (code == 0)
        return "none";
    // Guards the index below: code 1 reads entry 0, "a", and code 120 reads entry 119,
    // "media_forward".
    if (code < 1 || code > key_count)
        return "unknown";
    return key_names()[static_cast<std::size_t>(code - 1)];
}

const char* to_string(InputDevice::Change change)
{
    switch (change) {
    case InputDevice::Change::Added:
        return "added";
    case InputDevice::Change::Removed:
        return "removed";
    case InputDevice::Change::Reconnected:
        return "reconnected";
    case InputDevice::Change::Enabled:
        return "enabled";
    case InputDevice::Change::Disabled:
        return "disabled";
    case InputDevice::Change::Reset:
        return "reset";
    }
    return "unknown";
}

InputDevice::InputDevice(std::string name) : com::Folder(std::move(name))
{
    on_change_ = push_back<ChangeEvent>(std::string("on_change"), &change_payload,
                                        std::vector<com::Reflection::Type>{com::Reflection::Type::STRING});
}

void InputDevice::register_functions()
{
    using com::Reflection::bind;
    com::Folder::register_functions();
    register_function(bind("on_change", [this]() -> com::ContextItem* { return on_change_; }));
    register_function(bind("enabled", [this]() { return enabled_; }));
    register_function(bind("set_enabled", [this](bool enabled) { set_enabled(enabled); }));
    register_function(bind("added", [this]() { return added_; }));
}

void InputDevice::set_enabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    // Resetting comes before the flag changes, so listeners hear Reset while the device still
    // counts as enabled, then Disabled.
    if (!enabled)
        reset();
    enabled_ = enabled;
    on_change_->invoke(enabled ? Change::Enabled : Change::Disabled);
}

void InputDevice::update()
{
    controls_.for_each([](InputControlBase* control) { control->update(); });
}

void InputDevice::reset()
{
    controls_.for_each([](InputControlBase* control) { control->reset(); });
    on_change_->invoke(Change::Reset);
}

void InputDevice::set_added(bool added)
{
    if (added == added_)
        return;
    Change change = Change::Removed;
    if (added) {
        // was_added_ is not cleared on removal: add, remove, add reports Added, Removed,
        // Reconnected.
        change = was_added_ ? Change::Reconnected : Change::Added;
        was_added_ = true;
    }
    // Set before the event so that a listener asking the device already gets the new state.
    added_ = added;
    on_change_->invoke(change);
}

Keyboard::Keyboard(std::string name) : InputDevice(std::move(name))
{
    key_folder_ = push_back<com::Folder>(std::string("key_controls"));
    // Key controls exist from the start, one per code, and take the name of their key, so code 1
    // becomes control "a".
    for (int code = 1; code <= key_count; ++code)
        keys_.emplace(code, add_control_in<ButtonControl>(key_folder_, to_string(static_cast<Key>(code))));
    character_folder_ = push_back<com::Folder>(std::string("character_controls"));
}

ButtonControl* Keyboard::get_key_control(int code) const
{
    // Code 0 and codes above key_count have no entry, so they throw rather than return null.
    const auto found = keys_.find(code);
    if (found == keys_.end())
        throw std::out_of_range("Key not found in keyboard controls map");
    return found->second;
}

ButtonControl* Keyboard::get_character_control(int code)
{
    // Character controls are made on first request and kept, so later calls with the same code
    // return the same control. The name is the decimal code: 97 gives "97".
    const auto found = characters_.find(code);
    if (found != characters_.end())
        return found->second;
    ButtonControl* control = add_control_in<ButtonControl>(character_folder_, std::to_string(code));
    characters_.emplace(code, control);
    return control;
}

Pointer::Pointer(std::string name) : InputDevice(std::move(name))
{
    press_ = add_control<ButtonControl>("press");
    position_ = add_control<Vector2Control>("position");
    delta_ = add_control<DeltaControl>("delta");
    pressure_ = add_control<AxisControl>("pressure");
}

Mouse::Mouse(std::string name) : Pointer(std::move(name))
{
    right_button_ = add_control<ButtonControl>("right_button");
    middle_button_ = add_control<ButtonControl>("middle_button");
    back_button_ = add_control<ButtonControl>("back_button");
    forward_button_ = add_control<ButtonControl>("forward_button");
    scroll_ = add_control<DeltaControl>("scroll");
}

Touchscreen::Touchscreen(std::string name) : Pointer(std::move(name))
{
    // touches_ is indexed by touch id, fingers_ by place among the touches now down.
    for (std::size_t i = 0; i < slot_count; ++i) {
        touches_[i] = add_control<TouchControl>("touch_" + std::to_string(i));
        fingers_[i] = add_control<TouchControl>("finger_" + std::to_string(i));
    }
    // Follows finger 0 as its child, so it is written whenever that finger is actuated.
    primary_touch_ = add_control<TouchControl>("primary_touch", static_cast<InputControl<TouchState>*>(fingers_[0]));
    any_touch_ = add_control<TouchControl>("any_touch");
    touch_count_ = add_control<IntegerControl>("touch_count");
    input_control_ = add_control<TouchControl>("input_control");
    subscriptions_.emplace_back(primary_touch_->on_actuated(),
                                [this](InputContext<TouchState> context) { mirror_primary_touch(context); });
    subscriptions_.emplace_back(input_control_->on_actuated(),
                                [this](InputContext<TouchState> context) { distribute_touch(context.value); });
}

// Takes one touch change and updates the slot, the fingers and the count together. With two
// touches down, a new one gets finger 2 and the count becomes 3; moves and the release then find
// their finger through the id kept in the slot.
void Touchscreen::distribute_touch(TouchState touch)
{
    if (touch.touch_id >= slot_count)
        return;
    TouchControl* slot = touches_[touch.touch_id];
    // A copy taken before anything is written, since comparing it with the new touch tells a press
    // from a release or a move.
    const TouchState held = slot->value();
    const int count = touch_count_->value();
    const bool began = !held.pressed && touch.pressed;
    const bool ended = held.pressed && !touch.pressed;
    if (began) {
        // With no finger left the press is dropped whole, slot included, so a later pressed event
        // for that id is tried as a new press.
        if (count >= slot_count)
            return;
        touch_count_->write(count + 1);
        touch.finger_id = static_cast<std::uint64_t>(count);
        fingers_[touch.finger_id]->write(touch);
    } else if (ended) {
        touch.finger_id = held.finger_id;
        end_touch(touch, count);
    } else {
        touch.finger_id = held.finger_id;
        // A release of a slot that is not down holds no finger: the finger its stale id names
        // may belong to another touch by now.
        if (held.pressed && touch.finger_id < slot_count)
            fingers_[touch.finger_id]->write(touch);
    }
    // Written after the finger id is settled, because the next event for this touch id reads it
    // back from here.
    slot->write(touch);
    any_touch_->write(touch);
}

// Closes the gap the ending touch leaves among the fingers.
void Touchscreen::end_touch(TouchState& touch, int count)
{
    // Fingers above the ending one move down a place. With A, B and C on fingers 0, 1 and 2 and A
    // ending, B moves to 0 and C to 1, and finger 2 is then released.
    const int remaining = count - 1;
    touch_count_->write(remaining);
    for (int i = static_cast<int>(touch.finger_id); i >= 0 && i < remaining && i + 1 < slot_count; ++i) {
        TouchState next = fingers_[static_cast<std::size_t>(i + 1)]->value();
        next.finger_id -= 1;
        fingers_[static_cast<std::size_t>(i)]->write(next);
        // The slot of the moved touch must learn its new finger id too, or its next event would
        // write to the old finger.
        if (next.touch_id < slot_count) {
            TouchState in_slot = touches_[next.touch_id]->value();
            in_slot.finger_id -= 1;
            touches_[next.touch_id]->write(in_slot);
        }
    }
    if (remaining >= 0 && remaining < slot_count) {
        // The top finger keeps its last position and other values; just pressed is cleared.
        TouchState last = fingers_[static_cast<std::size_t>(remaining)]->value();
        last.pressed = false;
        fingers_[static_cast<std::size_t>(remaining)]->write(last);
    }
}

void Touchscreen::mirror_primary_touch(const InputContext<TouchState>& context)
{
    InputSystem* system = get_input_system();
    // The device held for the Touchscreen type passes nothing on; other touchscreens do. at()
    // needs that type registered, which InputSystem::add_device sees to before it creates a
    // device.
    if (!system || system->device_types().at(typeid(Touchscreen)) == this)
        return;
    const TouchState& touch = context.value;
    InputHandler::perform_write<Pointer>(&Pointer::position, touch.position, this);
    InputHandler::perform_write<Pointer>(&Pointer::delta, touch.delta, this);
    InputHandler::perform_write<Pointer>(&Pointer::press, touch.pressed ? 1.0f : 0.0f, this);
    InputHandler::perform_write<Pointer>(&Pointer::pressure, touch.pressure, this);
}

Gamepad::Gamepad(std::string name) : InputDevice(std::move(name))
{
    left_stick_ = add_control<StickControl>("left_stick");
    right_stick_ = add_control<StickControl>("right_stick");
    left_stick_button_ = add_control<ButtonControl>("left_stick_button");
    right_stick_button_ = add_control<ButtonControl>("right_stick_button");
    dpad_ = add_control<DpadControl>("dpad");
    button_north_ = add_control<ButtonControl>("button_north");
    button_south_ = add_control<ButtonControl>("button_south");
    button_west_ = add_control<ButtonControl>("button_west");
    button_east_ = add_control<ButtonControl>("button_east");
    left_shoulder_ = add_control<ButtonControl>("left_shoulder");
    right_shoulder_ = add_control<ButtonControl>("right_shoulder");
    left_trigger_ = add_control<ButtonControl>("left_trigger");
    right_trigger_ = add_control<ButtonControl>("right_trigger");
    start_button_ = add_control<ButtonControl>("start_button");
    select_button_ = add_control<ButtonControl>("select_button");
    meta_button_ = add_control<ButtonControl>("meta_button");
}

Pen::Pen(std::string name) : Pointer(std::move(name))
{
    eraser_ = add_control<ButtonControl>("eraser");
    in_range_ = add_control<ButtonControl>("in_range");
    // Names count from 1 and the array from 0: barrel_button_1 is barrel_buttons_[0].
    for (int i = 0; i < barrel_button_count; ++i)
        barrel_buttons_[static_cast<std::size_t>(i)] =
            add_control<ButtonControl>("barrel_button_" + std::to_string(i + 1));
    slider_ = add_control<AxisControl>("slider");
    tilt_ = add_control<Vector2Control>("tilt");
    twist_ = add_control<AxisControl>("twist");
}

Sensors::Sensors(std::string name) : InputDevice(std::move(name))
{
    accelerometer_ = push_back<Vector3Control>(std::string("accelerometer"));
    gyroscope_ = push_back<Vector3Control>(std::string("gyroscope"));
}

} // namespace osi
