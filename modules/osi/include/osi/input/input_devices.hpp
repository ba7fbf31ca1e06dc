/*
 * Models keyboards, pointers, mice, touchscreens, gamepads, pens and motion sensors as folders of
 * controls that input values are written into. InputDevice supplies what the kinds share: a flat
 * list of controls, the enabled and added flags, and an event for changes to them. Each kind adds
 * typed pointers to its own controls. The kinds are linked through device_type(): Mouse,
 * Touchscreen and Pen name Pointer, while Pointer, Keyboard, Gamepad and Sensors name InputDevice,
 * which is abstract and so ends the chain.
 */
#pragma once

// Devices: folders of the controls that SDL input is written into. One type device per kind
// stands for every device of that kind; further devices stand for single SDL devices.

#include <array>
#include <cstdint>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "com/event.hpp"
#include "com/folder.hpp"
#include "osi/input/composite_controls.hpp"
#include "osi/input/detail/item_list.hpp"
#include "osi/input/detail/subscription.hpp"
#include "osi/input/vector_controls.hpp"

namespace osi {

// Key codes of the keyboard's key controls; -1 and any value outside 1..120 is unknown.
enum class Key : std::int32_t {
    Unknown = -1,
    None = 0,
    // Only the ends of the letter run are named; a letter's code is A plus its offset, so C is 1 +
    // 2 = 3.
    A = 1,
    Z = 26,
    // The digits follow the keyboard row, with 0 last: digit 9 is 27 + 8 = 35 and digit 0 is 36.
    // The numpad run below starts at 0 instead, so the two need different arithmetic.
    Digit1 = 27,
    Digit0 = 36,
    // From here the codes count up by themselves to NumpadEquals at 83, directly below Numpad0 at
    // 84. A name inserted in this run shifts all later ones in it and makes the last collide with
    // Numpad0.
    Space = 37,
    Enter,
    Tab,
    Backquote,
    Quote,
    Semicolon,
    Comma,
    Period,
    Slash,
    Backslash,
    LeftBracket,
    RightBracket,
    Minus,
    Equals,
    LeftShift,
    RightShift,
    LeftAlt,
    RightAlt,
    LeftCtrl,
    RightCtrl,
    LeftMeta,
    RightMeta,
    ContextMenu,
    Escape,
    LeftArrow,
    RightArrow,
    UpArrow,
    DownArrow,
    Backspace,
    PageDown,
    PageUp,
    Home,
    End,
    Insert,
    Delete,
    CapsLock,
    NumLock,
    PrintScreen,
    ScrollLock,
    Pause,
    NumpadEnter,
    NumpadDivide,
    NumpadMultiply,
    NumpadPlus,
    NumpadMinus,
    NumpadPeriod,
    NumpadEquals,
    Numpad0 = 84,
    Numpad9 = 93,
    // A function key's code is 93 plus its number: F12 is 105 and F24 is 117.
    F1 = 94,
    F24 = 117,
    MediaPlayPause = 118,
    MediaRewind = 119,
    MediaForward = 120,
};
// Equals the highest code, MediaForward, because the codes run from 1 without gaps; a key added at
// the end must raise it too.
inline constexpr int key_count = 120;

// The control name of a key code: "a", "digit_1", "f_12", ...; "none" for 0, else "unknown".
std::string to_string(Key key);

// Base of the device kinds. It is a folder itself, so controls can sit directly in it or in
// subfolders, and controls_ lists them regardless of that nesting.
class InputDevice : public com::Folder {
public:
    // Added, Removed and Reconnected come from set_added(); the other values concern the enabled
    // flag and resets.
    enum class Change : std::int32_t { Added = 0, Removed, Reconnected, Enabled, Disabled, Reset };
    using ChangeEvent = com::Event<Change>;

    explicit InputDevice(std::string name);

    void register_functions() override;
    // Disabling resets the controls first.
    virtual void set_enabled(bool enabled);
    // The kind above this device's own: the type device a write reaches after this kind's.
    virtual std::type_index device_type() const = 0;
    virtual void update();
    virtual void reset();
    // Announces Added, Removed or Reconnected; only the input system calls it.
    void set_added(bool added);

    // A new device starts enabled but not added; the two flags are independent.
    bool enabled() const noexcept { return enabled_; }
    bool added() const noexcept { return added_; }
    ChangeEvent* on_change() const noexcept { return on_change_; }
    std::vector<InputControlBase*> controls() const { return controls_.items(); }

protected:
    // Creates a control last in the folder (the device by default) and lists it.
    template <typename C, typename... Args>
    C* add_control_in(com::Folder* folder, std::string name, Args&&... args)
    {
        // The folder may be a subfolder of the device, but the control is listed on the device
        // either way.
        C* control = folder->push_back<C>(std::move(name), std::forward<Args>(args)...);
        // The pointer is passed twice because InputControlBase, the list's element type, is a bare
        // interface and not a folder item.
        controls_.add(control, control);
        return control;
    }
    template <typename C, typename... Args>
    C* add_control(std::string name, Args&&... args)
    {
        return add_control_in<C>(this, std::move(name), std::forward<Args>(args)...);
    }

private:
    ChangeEvent* on_change_ = nullptr;
    detail::ItemList<InputControlBase> controls_;
    bool enabled_ = true;
    bool added_ = false;
    // Needed beside added_, which cannot by itself tell a first connection from a return after
    // removal, while set_added() announces these as different changes.
    bool was_added_ = false;
};

const char* to_string(InputDevice::Change change);

// Keeps two lookup tables with different rules. Key controls are a fixed set, so get_key_control()
// is const and throws for a code it lacks; character controls grow on demand, so
// get_character_control() is not const and may add to the folder.
class Keyboard : public InputDevice {
public:
    static constexpr const char* default_name = "keyboard";
    explicit Keyboard(std::string name = default_name);
    std::type_index device_type() const override { return typeid(InputDevice); }
    // std::out_of_range for a code without a key control.
    ButtonControl* get_key_control(int code) const;
    // Created in "character_controls" on first use.
    ButtonControl* get_character_control(int code);

private:
    com::Folder* key_folder_ = nullptr;
    com::Folder* character_folder_ = nullptr;
    std::unordered_map<int, ButtonControl*> keys_;
    std::unordered_map<int, ButtonControl*> characters_;
};

// Holds what mouse, touchscreen and pen have in common, so that code listening to press, position,
// delta or pressure need not know which of them is in use.
class Pointer : public InputDevice {
public:
    static constexpr const char* default_name = "pointer";
    explicit Pointer(std::string name = default_name);
    std::type_index device_type() const override { return typeid(InputDevice); }
    ButtonControl* press() const noexcept { return press_; }
    Vector2Control* position() const noexcept { return position_; }
    DeltaControl* delta() const noexcept { return delta_; }
    AxisControl* pressure() const noexcept { return pressure_; }

private:
    ButtonControl* press_ = nullptr;
    Vector2Control* position_ = nullptr;
    DeltaControl* delta_ = nullptr;
    AxisControl* pressure_ = nullptr;
};

class Mouse : public Pointer {
public:
    // Hides Pointer::default_name, so a Mouse built without a name is called "mouse" and not
    // "pointer". The other pointer kinds do the same.
    static constexpr const char* default_name = "mouse";
    explicit Mouse(std::string name = default_name);
    // A write for a mouse goes on to the pointer type device next, which is how listeners on the
    // generic pointer also get mouse input.
    std::type_index device_type() const override { return typeid(Pointer); }
    ButtonControl* right_button() const noexcept { return right_button_; }
    ButtonControl* middle_button() const noexcept { return middle_button_; }
    ButtonControl* back_button() const noexcept { return back_button_; }
    ButtonControl* forward_button() const noexcept { return forward_button_; }
    DeltaControl* scroll() const noexcept { return scroll_; }

private:
    ButtonControl* right_button_ = nullptr;
    ButtonControl* middle_button_ = nullptr;
    ButtonControl* back_button_ = nullptr;
    ButtonControl* forward_button_ = nullptr;
    DeltaControl* scroll_ = nullptr;
};

// Keeps each touch under two numberings: by slot, which is the place it arrives in, and by finger,
// which is its rank among the touches that are down. If touches begin in slot 3 and then slot 7,
// they are fingers 0 and 1.
class Touchscreen : public Pointer {
public:
    static constexpr const char* default_name = "touchscreen";
    // Sizes both tables, so slots and fingers run from 0 to 19.
    static constexpr int slot_count = 20;
    explicit Touchscreen(std::string name = default_name);
    std::type_index device_type() const override { return typeid(Pointer); }

    // Puts an incoming touch into its slot, numbers the fingers that are down densely in the
    // order they began and keeps "touch_count". A slot index outside the table is dropped.
    void distribute_touch(TouchState touch);
    // Writes the primary touch into the pointer controls, unless this is the type device.
    void mirror_primary_touch(const InputContext<TouchState>& context);

    TouchControl* primary_touch() const noexcept { return primary_touch_; }
    TouchControl* any_touch() const noexcept { return any_touch_; }
    IntegerControl* touch_count() const noexcept { return touch_count_; }
    TouchControl* input_control() const noexcept { return input_control_; }
    // Throws std::out_of_range for a bad slot. A negative one is caught as well, since the cast
    // turns it into a huge index; finger() behaves alike.
    TouchControl* touch(int slot) const { return touches_.at(static_cast<std::size_t>(slot)); }
    TouchControl* finger(int index) const { return fingers_.at(static_cast<std::size_t>(index)); }

private:
    void end_touch(TouchState& touch, int count);

    std::array<TouchControl*, slot_count> touches_{};
    std::array<TouchControl*, slot_count> fingers_{};
    TouchControl* primary_touch_ = nullptr;
    TouchControl* any_touch_ = nullptr;
    IntegerControl* touch_count_ = nullptr;
    TouchControl* input_control_ = nullptr;
    // Members are destroyed before the Folder base, so these subscriptions are withdrawn before
    // the base is torn down and no callback can reach a half-destroyed touchscreen.
    std::vector<detail::Subscription> subscriptions_;
};

// The face buttons are named by position, not by the label printed on them, so one name fits pads
// with different markings. Pressing a stick is a button control of its own, separate from the
// stick's control.
class Gamepad : public InputDevice {
public:
    static constexpr const char* default_name = "gamepad";
    explicit Gamepad(std::string name = default_name);
    std::type_index device_type() const override { return typeid(InputDevice); }
    StickControl* left_stick() const noexcept { return left_stick_; }
    StickControl* right_stick() const noexcept { return right_stick_; }
    ButtonControl* left_stick_button() const noexcept { return left_stick_button_; }
    ButtonControl* right_stick_button() const noexcept { return right_stick_button_; }
    DpadControl* dpad() const noexcept { return dpad_; }
    ButtonControl* button_north() const noexcept { return button_north_; }
    ButtonControl* button_south() const noexcept { return button_south_; }
    ButtonControl* button_west() const noexcept { return button_west_; }
    ButtonControl* button_east() const noexcept { return button_east_; }
    ButtonControl* left_shoulder() const noexcept { return left_shoulder_; }
    ButtonControl* right_shoulder() const noexcept { return right_shoulder_; }
    // ButtonControl is an InputControl<float>, so a trigger can carry a partial pull as its value
    // while its phases tell whether it counts as pressed.
    ButtonControl* left_trigger() const noexcept { return left_trigger_; }
    ButtonControl* right_trigger() const noexcept { return right_trigger_; }
    ButtonControl* start_button() const noexcept { return start_button_; }
    ButtonControl* select_button() const noexcept { return select_button_; }
    ButtonControl* meta_button() const noexcept { return meta_button_; }

private:
    StickControl* left_stick_ = nullptr;
    StickControl* right_stick_ = nullptr;
    ButtonControl* left_stick_button_ = nullptr;
    ButtonControl* right_stick_button_ = nullptr;
    DpadControl* dpad_ = nullptr;
    ButtonControl* button_north_ = nullptr;
    ButtonControl* button_south_ = nullptr;
    ButtonControl* button_west_ = nullptr;
    ButtonControl* button_east_ = nullptr;
    ButtonControl* left_shoulder_ = nullptr;
    ButtonControl* right_shoulder_ = nullptr;
    ButtonControl* left_trigger_ = nullptr;
    ButtonControl* right_trigger_ = nullptr;
    ButtonControl* start_button_ = nullptr;
    ButtonControl* select_button_ = nullptr;
    ButtonControl* meta_button_ = nullptr;
};

// Adds to the pointer controls what is particular to a pen. The slider and twist are AxisControls,
// so each value they announce is also split into their "positive" and "negative" children.
class Pen : public Pointer {
public:
    static constexpr const char* default_name = "pen";
    static constexpr int barrel_button_count = 5;
    explicit Pen(std::string name = default_name);
    std::type_index device_type() const override { return typeid(Pointer); }
    ButtonControl* eraser() const noexcept { return eraser_; }
    ButtonControl* in_range() const noexcept { return in_range_; }
    // Buttons 1 to 5.
    ButtonControl* barrel_button(int number) const { return barrel_buttons_.at(static_cast<std::size_t>(number - 1)); }
    AxisControl* slider() const noexcept { return slider_; }
    Vector2Control* tilt() const noexcept { return tilt_; }
    AxisControl* twist() const noexcept { return twist_; }

private:
    ButtonControl* eraser_ = nullptr;
    ButtonControl* in_range_ = nullptr;
    // Button numbers start at 1 and indices at 0: button 5 is at index 4. Number 0 becomes -1,
    // which the cast turns into a huge index, so at() throws std::out_of_range.
    std::array<ButtonControl*, barrel_button_count> barrel_buttons_{};
    AxisControl* slider_ = nullptr;
    Vector2Control* tilt_ = nullptr;
    AxisControl* twist_ = nullptr;
};

// The motion sensors; their controls are outside the device's update and reset.
class Sensors : public InputDevice {
public:
    static constexpr const char* default_name = "sensors";
    explicit Sensors(std::string name = default_name);
    std::type_index device_type() const override { return typeid(InputDevice); }
    Vector3Control* accelerometer() const noexcept { return accelerometer_; }
    Vector3Control* gyroscope() const noexcept { return gyroscope_; }

private:
    // As the device's reset does not reach these two controls, disabling the device leaves their
    // last readings in place.
    Vector3Control* accelerometer_ = nullptr;
    Vector3Control* gyroscope_ = nullptr;
};

} // namespace osi
