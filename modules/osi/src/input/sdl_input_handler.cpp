/*
 * Turns SDL events into writes on the input system's devices. handle_sdl_input_event picks a
 * handler by event type, the handler finds the device for the event's id, and perform_write passes
 * the value to one control. Keyboards, mice, pens and touchscreens sit in maps by SDL id and are
 * made on first use if nothing announced them; a gamepad must be announced first, because its SDL
 * handle is needed too. Removed devices are remembered and added again when they return.
 * initialize registers the device types and opens the sensors, and sensor events are dropped until
 * a sensor has been opened.
 */
#include "osi/input/sdl_input_handler.hpp"

#include <cstring>

#include <fmt/format.h>

#include "utils/assumptions.hpp"

namespace osi {

using namespace sdl3;

namespace {

// Set by the constructor, so it points to the handler built last; null before the first one and
// after that one is destroyed.
SdlInputHandler* the_handler = nullptr;

// Key codes by SDL scancode; -1 where a scancode has no key control.
constexpr int scancode_limit = 512;

std::array<int, scancode_limit> build_key_codes()
{
    std::array<int, scancode_limit> codes;
    // The array starts uninitialised and on_key accepts a code of 0 or more as a key, so the gaps
    // have to be filled with -1 before any mapping.
    codes.fill(-1);
    // There is no bounds check here: a scancode passed in must lie in 0 to scancode_limit - 1.
    const auto map = [&codes](int scancode, Key key) {
        codes[static_cast<std::size_t>(scancode)] = static_cast<int>(key);
    };
    // Maps an unbroken range, both ends included, and relies on the Key values being consecutive
    // in the same order as the scancodes. Reordering Key would shift these keys silently.
    const auto run = [&codes](int first_scancode, int last_scancode, int first_code) {
        for (int s = first_scancode; s <= last_scancode; ++s)
            codes[static_cast<std::size_t>(s)] = first_code + (s - first_scancode);
    };
    // Scancode 4 becomes Key::A and 29 becomes Key::A + 25, one for each letter.
    run(4, 29, static_cast<int>(Key::A));
    run(30, 38, static_cast<int>(Key::Digit1));
    // Zero comes after nine in scancode order, so it can't be part of the run that starts at
    // Digit1.
    map(39, Key::Digit0);
    // Keys whose scancodes and Key values don't advance together. Several scancodes may share one
    // key, as 49 and 50 do for Backslash, and then each of them writes to the same control.
    const std::pair<int, Key> singles[] = {
        {40, Key::Enter},
        {41, Key::Escape},
        {42, Key::Backspace},
        {43, Key::Tab},
        {44, Key::Space},
        {45, Key::Minus},
        {46, Key::Equals},
        {47, Key::LeftBracket},
        {48, Key::RightBracket},
        {49, Key::Backslash},
        {50, Key::Backslash},
        {51, Key::Semicolon},
        {52, Key::Quote},
        {53, Key::Backquote},
        {100, Key::Backquote},
        {54, Key::Comma},
        {55, Key::Period},
        {56, Key::Slash},
        {57, Key::CapsLock},
        {70, Key::PrintScreen},
        {71, Key::ScrollLock},
        {72, Key::Pause},
        {73, Key::Insert},
        {74, Key::Home},
        {75, Key::PageUp},
        {76, Key::Delete},
        {77, Key::End},
        {78, Key::PageDown},
        {79, Key::RightArrow},
        {80, Key::LeftArrow},
        {81, Key::DownArrow},
        {82, Key::UpArrow},
        {83, Key::NumLock},
        {84, Key::NumpadDivide},
        {85, Key::NumpadMultiply},
        {86, Key::NumpadMinus},
        {87, Key::NumpadPlus},
        {88, Key::NumpadEnter},
        {98, Key::Numpad0},
        {99, Key::NumpadPeriod},
        {101, Key::ContextMenu},
        {103, Key::NumpadEquals},
        {224, Key::LeftCtrl},
        {225, Key::LeftShift},
        {226, Key::LeftAlt},
        {227, Key::LeftMeta},
        {228, Key::RightCtrl},
        {229, Key::RightShift},
        {230, Key::RightAlt},
        {231, Key::RightMeta},
        {262, Key::MediaPlayPause},
        {263, Key::MediaPlayPause},
        {271, Key::MediaPlayPause},
        {265, Key::MediaForward},
        {267, Key::MediaForward},
        {266, Key::MediaRewind},
        {268, Key::MediaRewind},
    };
    for (const auto& [scancode, key] : singles)
        map(scancode, key);
    // The function keys come in two blocks: 58 to 69 give F1 to F1 + 11, and the run from 104 to
    // 115 further down carries on with F1 + 12 to F1 + 23.
    run(58, 69, static_cast<int>(Key::F1));
    // Starts one past Numpad0, since the keypad's 1 to 9 come before its 0 in scancode order: 89
    // gives Numpad0 + 1 and 97 gives Numpad0 + 9. Numpad0 itself is among the singles.
    run(89, 97, static_cast<int>(Key::Numpad0) + 1);
    run(104, 115, static_cast<int>(Key::F1) + 12);
    return codes;
}

int key_code_of(SDL_Scancode scancode)
{
    // Built on the first call and reused after that.
    static const std::array<int, scancode_limit> codes = build_key_codes();
    // The range check comes before the index, so a scancode outside the table yields -1, the same
    // answer as an unmapped one.
    return scancode >= 0 && scancode < scancode_limit ? codes[static_cast<std::size_t>(scancode)] : -1;
}

// The number is printed straight after the text, so what must end in a space.
void warn(const char* what, std::int64_t number) { fmt::print(stderr, "Warning: Unhandled {}{}\n", what, number); }

// SDL_GUID is a plain C struct with no equality operator, so its bytes are compared. Equal ids
// mean the same model, not the same physical pad.
bool same_guid(const SDL_GUID& a, const SDL_GUID& b) { return std::memcmp(a.data, b.data, sizeof(a.data)) == 0; }

float button_value(bool down) { return down ? 1.0f : 0.0f; }

// A null folder counts as one that holds no such name.
bool named_in(const com::Folder* folder, const std::string& name) { return folder && folder->find(name) != nullptr; }

} // namespace

SdlInputHandler::SdlInputHandler(InputSystem* system) : InputHandler(default_name, system) { the_handler = this; }

// Closes the SDL handles that are still open. Gamepads unplugged earlier are no longer in
// gamepads_, as on_gamepad_removed closed theirs, so no handle is closed twice.
SdlInputHandler::~SdlInputHandler() noexcept(false)
{
    // A handler built later may have taken the pointer over; destroying this one must not clear
    // it.
    if (the_handler == this)
        the_handler = nullptr;
    for (auto& [id, connection] : gamepads_)
        SDL_CloseGamepad(connection.handle);
    for (auto& [id, sensor] : sensors_)
        SDL_CloseSensor(sensor.handle);
}

SdlInputHandler* SdlInputHandler::instance() noexcept { return the_handler; }

void SdlInputHandler::initialize()
{
    InputHandler::initialize();
    // The base class runs on each call, but the set-up below must happen once, or the text
    // callbacks would be subscribed twice and the sensors opened again.
    if (initialized_)
        return;
    // Set before the work, so an exception further down leaves the handler marked as initialized
    // and a later call won't retry.
    initialized_ = true;
    InputText* text = system()->text_input();
    // Both callbacks capture a bare this, so they must not run after the handler is destroyed.
    text_subscriptions_.emplace_back(text->on_started(), [this] { set_text_input(true); });
    text_subscriptions_.emplace_back(text->on_stopped(), [this] { set_text_input(false); });
    system()->register_device_type<Pointer>();
    system()->register_device_type<Mouse>();
    system()->register_device_type<Pen>();
    system()->register_device_type<Keyboard>();
    system()->register_device_type<Gamepad>();
    system()->register_device_type<Touchscreen>();
    system()->register_device_type<Sensors>();
    open_sensors();
}

// Opens each sensor SDL lists and keeps those with a known type. The kept handles stay open until
// the destructor, because SDL sends updates only for open sensors.
void SdlInputHandler::open_sensors()
{
    int count = 0;
    SDL_SensorID* ids = SDL_GetSensors(&count);
    // SDL returns null on failure, and then there is nothing to free.
    if (!ids)
        return;
    for (int i = 0; i < count; ++i) {
        SDL_Sensor* handle = SDL_OpenSensor(ids[i]);
        // The type is read from the opened handle, so a sensor has to be opened before it can be
        // turned down.
        const SDL_SensorType type = SDL_GetSensorType(handle);
        if (type != SDL_SENSOR_INVALID && type != SDL_SENSOR_UNKNOWN)
            sensors_[ids[i]] = SensorEntry{ids[i], type, handle};
        else
            SDL_CloseSensor(handle);
    }
    // SDL hands ownership of the id array to the caller. The sensors themselves stay open without
    // it.
    SDL_free(ids);
}

// SDL switches text input per window, and the window used is the one whose GL context is current
// on the calling thread. With none current the request is dropped and not repeated later.
void SdlInputHandler::set_text_input(bool start)
{
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (!window)
        return;
    if (start)
        SDL_StartTextInput(window);
    else
        SDL_StopTextInput(window);
}

// Each device type has a map of its own, so a mouse and a pen with the same id remain two separate
// devices.
template <>
std::unordered_map<std::uint64_t, Keyboard*>& SdlInputHandler::table<Keyboard>()
{
    return keyboards_;
}
template <>
std::unordered_map<std::uint64_t, Mouse*>& SdlInputHandler::table<Mouse>()
{
    return mice_;
}
template <>
std::unordered_map<std::uint64_t, Pen*>& SdlInputHandler::table<Pen>()
{
    return pens_;
}
template <>
std::unordered_map<std::uint64_t, Touchscreen*>& SdlInputHandler::table<Touchscreen>()
{
    return touchscreens_;
}

// The kind's default name while no device bears it; a later device of the kind (say the mouse
// that SDL2 reports touches under) gets the id after the name.
template <typename T>
std::string SdlInputHandler::name_for_unannounced(std::uint64_t id) const
{
    const std::string name = T::default_name;
    // The disconnected folder is searched as well, because a device waiting there still bears its
    // name and may be added again. With the plain name taken, id 7 gives the default name followed
    // by "_7".
    if (!named_in(system()->devices_folder(), name) && !named_in(system()->disconnected_devices_folder(), name))
        return name;
    return name + "_" + std::to_string(id);
}

// Finds the device for an SDL id. With create false an unknown id gives null; with create true a
// device is made, so an event from hardware that was never announced still has a target. A device
// that was removed is still found and is returned as it is, without being added again.
template <typename T>
T* SdlInputHandler::get_device(std::uint64_t id, bool create)
{
    auto& devices = table<T>();
    if (const auto found = devices.find(id); found != devices.end())
        return found->second;
    if (!create)
        return nullptr;
    T* device = system()->add_device<T>(name_for_unannounced<T>(id));
    // Recorded only after add_device has returned, so an exception there leaves no entry behind.
    devices.emplace(id, device);
    return device;
}

// Handles an announcement in one of three ways: a device already present is left alone, a removed
// one is added again as the same object, and an unknown id gets a new device named by prefix and
// id, such as "mouse_3".
template <typename T>
void SdlInputHandler::on_device_added(std::uint64_t id, const char* prefix)
{
    if (T* device = get_device<T>(id, false)) {
        // An announcement for a device that is already here changes nothing.
        if (!device->added())
            system()->add_device(device);
        return;
    }
    table<T>().emplace(id, system()->add_device<T>(prefix + std::to_string(id)));
}

// The map entry stays after removal; that is how on_device_added finds the same object when the id
// returns. An unknown id, or a second removal, does nothing.
template <typename T>
void SdlInputHandler::on_device_removed(std::uint64_t id)
{
    T* device = get_device<T>(id, false);
    if (device && device->added())
        system()->remove_device(device);
}

// Dispatches one event and ignores types not listed. Key, button and touch handlers take both the
// press and the release and tell them apart by the event's own fields.
void SdlInputHandler::handle_sdl_input_event(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        on_key(event.key);
        return;
    case SDL_EVENT_TEXT_INPUT:
        // A null text pointer is replaced by an empty string before it reaches add_text.
        system()->text_input()->add_text(event.text.text ? event.text.text : "");
        return;
    case SDL_EVENT_KEYBOARD_ADDED:
        on_device_added<Keyboard>(event.kdevice.which, "keyboard_");
        return;
    case SDL_EVENT_KEYBOARD_REMOVED:
        on_device_removed<Keyboard>(event.kdevice.which);
        return;
    case SDL_EVENT_MOUSE_MOTION: {
        // Passing true creates the mouse if it is unknown, since motion can come from an id that
        // had no added event.
        Mouse* mouse = get_device<Mouse>(event.motion.which, true);
        // delta and position are declared on Pointer, so the call names both the device type and
        // the class that owns the control.
        InputHandler::perform_write<Mouse, Pointer>(&Pointer::delta, glm::vec2(event.motion.xrel, event.motion.yrel),
                                                    mouse);
        InputHandler::perform_write<Mouse, Pointer>(&Pointer::position, glm::vec2(event.motion.x, event.motion.y),
                                                    mouse);
        return;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        on_mouse_button(event.button);
        return;
    case SDL_EVENT_MOUSE_WHEEL:
        InputHandler::perform_write<Mouse>(&Mouse::scroll, glm::vec2(event.wheel.x, event.wheel.y),
                                           get_device<Mouse>(event.wheel.which, true));
        return;
    case SDL_EVENT_MOUSE_ADDED:
        on_device_added<Mouse>(event.mdevice.which, "mouse_");
        return;
    case SDL_EVENT_MOUSE_REMOVED:
        on_device_removed<Mouse>(event.mdevice.which);
        return;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        on_gamepad_axis(event.gaxis);
        return;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        on_gamepad_button(event.gbutton);
        return;
    case SDL_EVENT_GAMEPAD_ADDED:
        on_gamepad_added(event.gdevice.which);
        return;
    case SDL_EVENT_GAMEPAD_REMOVED:
        on_gamepad_removed(event.gdevice.which);
        return;
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
    // A cancelled finger is treated as a lifted one: on_touch counts only down and motion as
    // pressed.
    case SDL_EVENT_FINGER_CANCELED:
        on_touch(event.tfinger);
        return;
    case SDL_EVENT_SENSOR_UPDATE:
        on_sensor(event.sensor);
        return;
    // Proximity serves as connection for pens: one that leaves the range is removed, and the same
    // Pen object is added again when that id returns.
    case SDL_EVENT_PEN_PROXIMITY_IN:
        on_device_added<Pen>(event.pproximity.which, "pen_");
        return;
    case SDL_EVENT_PEN_PROXIMITY_OUT:
        on_device_removed<Pen>(event.pproximity.which);
        return;
    case SDL_EVENT_PEN_DOWN:
    case SDL_EVENT_PEN_UP:
        InputHandler::perform_write<Pen, Pointer>(&Pointer::press, button_value(event.type == SDL_EVENT_PEN_DOWN),
                                                  get_device<Pen>(event.ptouch.which, true));
        return;
    case SDL_EVENT_PEN_MOTION: {
        Pen* pen = get_device<Pen>(event.pmotion.which, true);
        const glm::vec2 at(event.pmotion.x, event.pmotion.y);
        InputHandler::perform_write<Pen, Pointer>(&Pointer::delta, at, pen);
        InputHandler::perform_write<Pen, Pointer>(&Pointer::position, at, pen);
        return;
    }
    case SDL_EVENT_PEN_BUTTON_DOWN:
    case SDL_EVENT_PEN_BUTTON_UP:
        on_pen_button(event.pbutton);
        return;
    case SDL_EVENT_PEN_AXIS:
        on_pen_axis(event.paxis);
        return;
    default:
        return;
    }
}

void SdlInputHandler::on_key(const SDL_KeyboardEvent& key)
{
    // Looked up before the keyboard is fetched, so a key without a mapping creates no device and
    // writes no character either.
    const int code = key_code_of(key.scancode);
    if (code < 0) {
        warn("key press for scancode ", key.scancode);
        return;
    }
    const float value = button_value(key.down);
    Keyboard* keyboard = get_device<Keyboard>(key.which, true);
    InputHandler::perform_write<Keyboard>([code](Keyboard* k) { return k->get_key_control(code); }, value, keyboard);
    // Key codes up to 127 are ASCII, so the A key, with key code 97, also drives character control
    // 97. Keys without a character, such as the arrows, have far larger codes and stop at the key
    // control.
    if (key.key <= 127) {
        const int character = static_cast<int>(key.key);
        InputHandler::perform_write<Keyboard>([character](Keyboard* k) { return k->get_character_control(character); },
                                              value, keyboard);
    }
}

void SdlInputHandler::on_mouse_button(const SDL_MouseButtonEvent& button)
{
    const float value = button_value(button.down);
    // Fetched before the switch, so even a button index that ends in a warning creates an unknown
    // mouse.
    Mouse* mouse = get_device<Mouse>(button.which, true);
    switch (button.button) {
    case SDL_BUTTON_LEFT:
        // The left button is the pointer's press, the same control that pen contact drives, so
        // code that reads Pointer sees both alike.
        InputHandler::perform_write<Mouse, Pointer>(&Pointer::press, value, mouse);
        return;
    case SDL_BUTTON_MIDDLE:
        InputHandler::perform_write<Mouse>(&Mouse::middle_button, value, mouse);
        return;
    case SDL_BUTTON_RIGHT:
        InputHandler::perform_write<Mouse>(&Mouse::right_button, value, mouse);
        return;
    case SDL_BUTTON_X1:
        InputHandler::perform_write<Mouse>(&Mouse::back_button, value, mouse);
        return;
    case SDL_BUTTON_X2:
        InputHandler::perform_write<Mouse>(&Mouse::forward_button, value, mouse);
        return;
    default:
        warn("mouse button event for button index ", button.button);
        return;
    }
}

// The finger's slot: the one it holds, else finger id - 1 when that slot is free, else the
// lowest free slot. A lifted finger gives its slot up.
std::optional<int> SdlInputHandler::touch_slot(TouchSlots& slots, SDL_FingerID finger, bool pressed)
{
    std::optional<int> slot;
    // The loop stops at the first match. A finger keeps its slot while it is down, so its motion
    // and its release reach the same one.
    for (int i = 0; i < Touchscreen::slot_count && !slot; ++i)
        if (slots.fingers[static_cast<std::size_t>(i)] == finger)
            slot = i;
    // Only a pressed finger may take a new slot; the release of a finger that holds none returns
    // empty.
    if (!slot && pressed) {
        // SDL_FingerID is unsigned, so finger 0 wraps to a huge number, fails the bound test and
        // falls to the search below. Finger 3 prefers slot 2; if slot 2 is held and slot 0 is
        // free, it gets slot 0.
        const SDL_FingerID preferred = finger - 1;
        if (preferred < Touchscreen::slot_count && !slots.fingers[static_cast<std::size_t>(preferred)])
            slot = static_cast<int>(preferred);
        for (int i = 0; i < Touchscreen::slot_count && !slot; ++i)
            if (!slots.fingers[static_cast<std::size_t>(i)])
                slot = i;
    }
    // The slot is returned even as it is freed, so that on_touch can still write the release to
    // it.
    if (slot)
        slots.fingers[static_cast<std::size_t>(*slot)] = pressed ? std::optional<SDL_FingerID>(finger) : std::nullopt;
    return slot;
}

void SdlInputHandler::on_touch(const SDL_TouchFingerEvent& finger)
{
    Touchscreen* touchscreen = get_device<Touchscreen>(finger.touchID, true);
    // Motion counts as pressed, so a finger first seen moving still gets a slot.
    const bool pressed = finger.type == SDL_EVENT_FINGER_DOWN || finger.type == SDL_EVENT_FINGER_MOTION;
    // The slots are kept per touchscreen, so fingers with equal ids on two screens don't collide.
    // The map creates an empty set on first use.
    const std::optional<int> slot = touch_slot(touch_slots_[touchscreen], finger.fingerID, pressed);
    if (!slot)
        return; // every slot is taken, or a finger that holds none was lifted
    TouchState touch;
    touch.pressed = pressed;
    touch.position = glm::vec2(finger.x, finger.y);
    touch.delta = glm::vec2(finger.dx, finger.dy);
    touch.pressure = finger.pressure;
    // The touch is identified by its slot, not by SDL's finger id, which keeps the number below
    // slot_count.
    touch.touch_id = static_cast<std::uint64_t>(*slot);
    touch.finger_id = 0;
    InputHandler::perform_write<Touchscreen>(&Touchscreen::input_control, touch, touchscreen);
}

void SdlInputHandler::on_pen_button(const SDL_PenButtonEvent& button)
{
    Pen* pen = get_device<Pen>(button.which, true);
    // Barrel buttons count from 1 up to and including barrel_button_count; 0 is refused.
    if (button.button < 1 || button.button > Pen::barrel_button_count) {
        warn("pen button event for button index ", button.button);
        return;
    }
    const int number = button.button;
    // The accessor needs a button number, so a lambda carries it in place of a plain member
    // pointer.
    InputHandler::perform_write<Pen>([number](Pen* p) { return p->barrel_button(number); }, button_value(button.down),
                                     pen);
}

void SdlInputHandler::on_pen_axis(const SDL_PenAxisEvent& axis)
{
    Pen* pen = get_device<Pen>(axis.which, true);
    const float value = axis.value;
    switch (axis.axis) {
    case SDL_PEN_AXIS_PRESSURE:
        InputHandler::perform_write<Pen, Pointer>(&Pointer::pressure, value, pen);
        return;
    case SDL_PEN_AXIS_XTILT:
        // SDL reports one tilt axis per event while the control holds both, so the other half is
        // taken from its raw value. From (10, 5), an x tilt of 20 writes (20, 5).
        InputHandler::perform_write<Pen>(&Pen::tilt, glm::vec2(value, pen->tilt()->raw_value().y), pen);
        return;
    case SDL_PEN_AXIS_YTILT:
        InputHandler::perform_write<Pen>(&Pen::tilt, glm::vec2(pen->tilt()->raw_value().x, value), pen);
        return;
    case SDL_PEN_AXIS_DISTANCE:
        InputHandler::perform_write<Pen>(&Pen::in_range, value, pen);
        return;
    case SDL_PEN_AXIS_ROTATION:
        InputHandler::perform_write<Pen>(&Pen::twist, value, pen);
        return;
    case SDL_PEN_AXIS_SLIDER:
        InputHandler::perform_write<Pen>(&Pen::slider, value, pen);
        return;
    default:
        warn("pen axis event for axis index ", axis.axis);
        return;
    }
}

// Gives null for an id that was never added or has been removed. Unlike get_device it never
// creates a pad.
Gamepad* SdlInputHandler::connected_gamepad(SDL_JoystickID id) const
{
    const auto found = gamepads_.find(id);
    return found == gamepads_.end() ? nullptr : found->second.device;
}

// Connections are keyed by joystick instance id, so two pads of one model stay apart; a pad
// of a model seen before takes back a disconnected device of that model.
void SdlInputHandler::on_gamepad_added(SDL_JoystickID id)
{
    // A repeated announcement must not open a second handle for the same pad.
    if (gamepads_.contains(id))
        return;
    GamepadConnection connection;
    connection.guid = SDL_GetGamepadGUIDForID(id);
    connection.handle = SDL_OpenGamepad(id);
    // Takes the first idle pad of the same model. With two alike unplugged, the one removed first
    // is matched first, whichever is plugged in.
    for (auto idle = idle_gamepads_.begin(); idle != idle_gamepads_.end(); ++idle)
        if (same_guid(idle->guid, connection.guid)) {
            connection.device = idle->device;
            // Erasing invalidates the iterator, so the device is copied out beforehand and the
            // loop is left by the return.
            idle_gamepads_.erase(idle);
            system()->add_device(connection.device);
            gamepads_.emplace(id, connection);
            return;
        }
    try {
        connection.device = system()->add_device<Gamepad>("gamepad_" + std::to_string(id));
    } catch (...) {
        // The connection isn't in gamepads_ yet, so the destructor wouldn't find this handle; it
        // has to be closed here before the exception goes on.
        SDL_CloseGamepad(connection.handle);
        throw;
    }
    gamepads_.emplace(id, connection);
}

void SdlInputHandler::on_gamepad_removed(SDL_JoystickID id)
{
    const auto found = gamepads_.find(id);
    if (found == gamepads_.end())
        return;
    // A copy, because erasing the entry destroys the one found points to.
    const GamepadConnection connection = found->second;
    gamepads_.erase(found);
    // Kept with its model id so that on_gamepad_added can hand the same device back.
    idle_gamepads_.push_back(IdleGamepad{connection.guid, connection.device});
    SDL_CloseGamepad(connection.handle);
    system()->remove_device(connection.device);
}

void SdlInputHandler::on_gamepad_button(const SDL_GamepadButtonEvent& button)
{
    Gamepad* pad = connected_gamepad(button.which);
    if (!pad) {
        warn("gamepad button event for joystick id ", button.which);
        return;
    }
    using Getter = ButtonControl* (*)(Gamepad*);
    // Indexed by SDL's gamepad button number, so the order must follow SDL_GamepadButton: 0 is
    // south, 4 is select and 11 is dpad up. Lambdas without captures convert to plain function
    // pointers.
    static constexpr Getter buttons[] = {
        [](Gamepad* g) { return g->button_south(); },       [](Gamepad* g) { return g->button_east(); },
        [](Gamepad* g) { return g->button_west(); },        [](Gamepad* g) { return g->button_north(); },
        [](Gamepad* g) { return g->select_button(); },      [](Gamepad* g) { return g->meta_button(); },
        [](Gamepad* g) { return g->start_button(); },       [](Gamepad* g) { return g->left_stick_button(); },
        [](Gamepad* g) { return g->right_stick_button(); }, [](Gamepad* g) { return g->left_shoulder(); },
        [](Gamepad* g) { return g->right_shoulder(); },     [](Gamepad* g) { return g->dpad()->up(); },
        [](Gamepad* g) { return g->dpad()->down(); },       [](Gamepad* g) { return g->dpad()->left(); },
        [](Gamepad* g) { return g->dpad()->right(); },
    };
    // Extra buttons that SDL may report, such as paddles, lie beyond the table and must be stopped
    // before the index.
    if (button.button >= std::size(buttons)) {
        warn("gamepad button event for button index ", button.button);
        return;
    }
    InputHandler::perform_write<Gamepad>(buttons[button.button], button_value(button.down), pad);
}

void SdlInputHandler::on_gamepad_axis(const SDL_GamepadAxisEvent& axis)
{
    const auto found = gamepads_.find(axis.which);
    if (found == gamepads_.end()) {
        warn("gamepad axis event for joystick id ", axis.which);
        return;
    }
    SDL_Gamepad* handle = found->second.handle;
    Gamepad* pad = found->second.device;
    // The current readings count, not the event's own value.
    const auto read = [handle](SDL_GamepadAxis a) {
        // Scales SDL's signed 16-bit reading: 32767 gives 1.0 and 16384 about 0.5, while the
        // lowest value, -32768, falls just below -1.
        return static_cast<float>(SDL_GetGamepadAxis(handle, a)) / 32767.0f;
    };
    switch (axis.axis) {
    case SDL_GAMEPAD_AXIS_LEFTX:
    case SDL_GAMEPAD_AXIS_LEFTY:
        // A stick is one two-part control, so an event for either axis writes both.
        InputHandler::perform_write<Gamepad>(
            &Gamepad::left_stick, glm::vec2(read(SDL_GAMEPAD_AXIS_LEFTX), read(SDL_GAMEPAD_AXIS_LEFTY)), pad);
        return;
    case SDL_GAMEPAD_AXIS_RIGHTX:
    case SDL_GAMEPAD_AXIS_RIGHTY:
        InputHandler::perform_write<Gamepad>(
            &Gamepad::right_stick, glm::vec2(read(SDL_GAMEPAD_AXIS_RIGHTX), read(SDL_GAMEPAD_AXIS_RIGHTY)), pad);
        return;
    case SDL_GAMEPAD_AXIS_LEFT_TRIGGER:
        InputHandler::perform_write<Gamepad>(&Gamepad::left_trigger, read(SDL_GAMEPAD_AXIS_LEFT_TRIGGER), pad);
        return;
    case SDL_GAMEPAD_AXIS_RIGHT_TRIGGER:
        InputHandler::perform_write<Gamepad>(&Gamepad::right_trigger, read(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), pad);
        return;
    default:
        warn("gamepad axis event for axis index ", axis.axis);
        return;
    }
}

// Writes accelerometer and gyroscope readings only. Other sensor types that open_sensors keeps
// open end here without a write.
void SdlInputHandler::on_sensor(const SDL_SensorEvent& sensor)
{
    const auto found = sensors_.find(sensor.which);
    if (found == sensors_.end())
        return;
    const glm::vec3 reading(sensor.data[0], sensor.data[1], sensor.data[2]);
    // There is no map of Sensors devices by id, so the write gets a typed null in place of a
    // device.
    Sensors* none = nullptr;
    if (found->second.type == SDL_SENSOR_ACCEL)
        InputHandler::perform_write<Sensors>(&Sensors::accelerometer, reading, none);
    else if (found->second.type == SDL_SENSOR_GYRO)
        InputHandler::perform_write<Sensors>(&Sensors::gyroscope, reading, none);
}

// get_device is defined in this source file, so other source files can link to it only for the
// types instantiated here.
template Keyboard* SdlInputHandler::get_device<Keyboard>(std::uint64_t, bool);
template Mouse* SdlInputHandler::get_device<Mouse>(std::uint64_t, bool);
template Pen* SdlInputHandler::get_device<Pen>(std::uint64_t, bool);
template Touchscreen* SdlInputHandler::get_device<Touchscreen>(std::uint64_t, bool);

} // namespace osi
