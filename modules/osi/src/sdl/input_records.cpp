// The input records of both libraries, each translated into the other's form.

#include "sdl/detail.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace sdl3::detail {

namespace {

// SDL2 numbers the keys from 258 on differently; SDL3's number for each SDL2 code, 0 where
// SDL3 has no such key.
constexpr int first_renumbered_scancode = 258;
// Indexed by the SDL2 scancode minus 258, so the position of each entry matters and one left out
// would shift all that follow. SDL2's rewind key, 285, is entry 27 and gives 266. The 29 entries
// cover 258 to 286, and last_renumbered_scancode follows from the table's size.
constexpr int sdl3_scancode_of_sdl2[] = {
    267, 268, 269, 262, 127, 272,      // next, previous, stop, play, mute, media select
    0,   0,   0,   0,                  // www, mail, calculator, computer
    280, 281, 282, 283, 284, 285, 286, // the application-control keys
    0,   0,   0,   0,   0,   0,        // brightness, display switch, keyboard illumination
    270, 258, 0,   0,                  // eject, sleep, app 1, app 2
    266, 265,                          // rewind, fast forward
};
constexpr int last_renumbered_scancode =
    first_renumbered_scancode + static_cast<int>(std::size(sdl3_scancode_of_sdl2)) - 1;

int sdl3_scancode(int sdl2)
{
    // Codes below 258 and above 286 are taken to be the same in both libraries.
    if (sdl2 < first_renumbered_scancode || sdl2 > last_renumbered_scancode)
        return sdl2;
    return sdl3_scancode_of_sdl2[sdl2 - first_renumbered_scancode];
}

// The SDL2 code of an SDL3 scancode, or -1 when SDL2 has none.
int sdl2_scancode(int sdl3)
{
    // Mute is the one key whose SDL3 number, 127, lies below the renumbered range. The range test
    // below would hand it back unchanged, so it is dealt with first.
    if (sdl3 == SDL_SCANCODE_MUTE)
        return ::SDL_SCANCODE_AUDIOMUTE;
    if (sdl3 < first_renumbered_scancode || sdl3 > last_renumbered_scancode)
        return sdl3;
    // Searches the table backwards: 267 is found at entry 0 and gives 258, while 259 is in no
    // entry and gives -1. The zeros cannot match, since codes below 258 have already been
    // returned.
    for (int i = 0; i < static_cast<int>(std::size(sdl3_scancode_of_sdl2)); ++i)
        if (sdl3_scancode_of_sdl2[i] == sdl3)
            return first_renumbered_scancode + i;
    return -1;
}

// Keycodes of keys without a character are the scancode with a mask bit.
SDL_Keycode sdl3_keycode(::SDL_Keycode sym, int sdl3_code)
{
    const auto code = static_cast<SDL_Keycode>(sym);
    // SDL2's next-track key has the keycode 0x40000102, the mask plus 258; with the SDL3 scancode
    // 267 it becomes 0x4000010B. A keycode without the mask bit, such as that of a letter, stays
    // as it is.
    return (code & SDLK_SCANCODE_MASK) ? (SDLK_SCANCODE_MASK | static_cast<SDL_Keycode>(sdl3_code)) : code;
}

// The texts of polled text events live here until the next poll.
thread_local std::string polled_text;

// Tells whether a float survives a trip through SDL2's whole-number fields: 12.0 does, 12.5 does
// not. The finite test is needed because infinity equals its own rounded value.
bool integral(float value) { return std::isfinite(value) && std::nearbyint(value) == value; }
int as_int(float value) { return static_cast<int>(value); }

void translate_key(const ::SDL_KeyboardEvent& from, SDL_Event& to)
{
    to.key.windowID = from.windowID;
    // SDL2 does not say which keyboard a key came from, so 0 stands for an unnamed one. native_key
    // relies on the same convention.
    to.key.which = 0;
    to.key.scancode = sdl3_scancode(from.keysym.scancode);
    // The scancode has to be translated first, as the keycode of a key without a character is
    // built from it.
    to.key.key = sdl3_keycode(from.keysym.sym, to.key.scancode);
    to.key.mod = from.keysym.mod;
    // This field keeps SDL2's own number: the next-track key arrives with scancode 267 and raw
    // 258.
    to.key.raw = static_cast<Uint16>(from.keysym.scancode);
    to.key.down = from.state == SDL_PRESSED;
    to.key.repeat = from.repeat != 0;
}

void translate_finger(const ::SDL_TouchFingerEvent& from, SDL_Event& to)
{
    to.tfinger.touchID = static_cast<SDL_TouchID>(from.touchId);
    to.tfinger.fingerID = static_cast<SDL_FingerID>(from.fingerId);
    to.tfinger.x = from.x;
    to.tfinger.y = from.y;
    to.tfinger.dx = from.dx;
    to.tfinger.dy = from.dy;
    to.tfinger.pressure = from.pressure;
    to.tfinger.windowID = from.windowID;
}

void translate_mouse_motion(const ::SDL_MouseMotionEvent& from, SDL_Event& to)
{
    to.motion.windowID = from.windowID;
    to.motion.which = from.which;
    to.motion.state = from.state;
    to.motion.x = static_cast<float>(from.x);
    to.motion.y = static_cast<float>(from.y);
    to.motion.xrel = static_cast<float>(from.xrel);
    to.motion.yrel = static_cast<float>(from.yrel);
}

void translate_mouse_button(const ::SDL_MouseButtonEvent& from, SDL_Event& to)
{
    to.button.windowID = from.windowID;
    to.button.which = from.which;
    to.button.button = from.button;
    to.button.down = from.state == SDL_PRESSED;
    to.button.clicks = from.clicks;
    to.button.x = static_cast<float>(from.x);
    to.button.y = static_cast<float>(from.y);
}

void translate_wheel(const ::SDL_MouseWheelEvent& from, SDL_Event& to)
{
    to.wheel.windowID = from.windowID;
    to.wheel.which = from.which;
    // The precise fields keep fractions of a scroll step that SDL2's whole-number x and y would
    // lose.
    to.wheel.x = from.preciseX;
    to.wheel.y = from.preciseY;
    to.wheel.direction = from.direction == SDL_MOUSEWHEEL_FLIPPED ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    to.wheel.mouse_x = static_cast<float>(from.mouseX);
    to.wheel.mouse_y = static_cast<float>(from.mouseY);
}

} // namespace

const char* keep_polled_text(std::string text)
{
    // Takes over the string and returns a pointer into it. Each thread has one such string, so the
    // next text event polled on the same thread makes the earlier pointer invalid; a caller that
    // needs the text longer must copy it.
    polled_text = std::move(text);
    return polled_text.c_str();
}

// Fills the SDL3 record of an SDL2 event (the type is already its SDL3 code).
void translate_event(const ::SDL_Event& from, SDL_Event& to)
{
    // The type is copied before the switch because the handled kinds have the same number in both
    // libraries; the one exception below corrects it. A kind without a case keeps its number and
    // has no fields translated here.
    to.type = from.type;
    switch (from.type) {
    case ::SDL_KEYDOWN:
    case ::SDL_KEYUP:
        translate_key(from.key, to);
        return;
    case ::SDL_TEXTINPUT:
        to.text.windowID = from.text.windowID;
        to.text.text = keep_polled_text(from.text.text);
        return;
    case ::SDL_TEXTEDITING_EXT:
        // SDL3 uses this code for an added keyboard; the text is SDL2's to free.
        ::SDL_free(from.editExt.text);
        to.type = SDL_EVENT_TEXT_EDITING;
        return;
    case ::SDL_MOUSEMOTION:
        translate_mouse_motion(from.motion, to);
        return;
    case ::SDL_MOUSEBUTTONDOWN:
    case ::SDL_MOUSEBUTTONUP:
        translate_mouse_button(from.button, to);
        return;
    case ::SDL_MOUSEWHEEL:
        translate_wheel(from.wheel, to);
        return;
    case ::SDL_CONTROLLERAXISMOTION:
        to.gaxis.which = sdl3_id(from.caxis.which);
        to.gaxis.axis = from.caxis.axis;
        to.gaxis.value = from.caxis.value;
        return;
    case ::SDL_CONTROLLERBUTTONDOWN:
    case ::SDL_CONTROLLERBUTTONUP:
        to.gbutton.which = sdl3_id(from.cbutton.which);
        to.gbutton.button = from.cbutton.button;
        to.gbutton.down = from.cbutton.state == SDL_PRESSED;
        return;
    case ::SDL_CONTROLLERDEVICEADDED:
        // SDL2 names the device by its index, SDL3 by its instance id.
        to.gdevice.which = sdl3_id(::SDL_JoystickGetDeviceInstanceID(from.cdevice.which));
        return;
    case ::SDL_CONTROLLERDEVICEREMOVED:
        // On removal SDL2 already gives the instance id, and a device that is gone could no longer
        // be looked up by index.
        to.gdevice.which = sdl3_id(from.cdevice.which);
        return;
    case ::SDL_FINGERDOWN:
    case ::SDL_FINGERUP:
    case ::SDL_FINGERMOTION:
        translate_finger(from.tfinger, to);
        return;
    case ::SDL_SENSORUPDATE:
        to.sensor.which = sdl3_id(from.sensor.which);
        // The length comes from SDL2's array, so the record's array must be at least as long.
        std::copy(std::begin(from.sensor.data), std::end(from.sensor.data), std::begin(to.sensor.data));
        // SDL2 gives microseconds and the record wants nanoseconds: 2500 becomes 2500000.
        to.sensor.sensor_timestamp = from.sensor.timestamp_us * 1000u;
        return;
    default:
        return;
    }
}

namespace {

// The SDL2 forms of the records; each is false when SDL2 cannot carry the record unchanged.
bool native_key(const SDL_KeyboardEvent& from, ::SDL_Event& to)
{
    const int scancode = sdl2_scancode(from.scancode);
    // SDL2's key event has no field for a keyboard id, and some SDL3 keys have no SDL2 scancode.
    // In both cases false makes SDL_PushEvent carry the record instead.
    if (from.which != 0 || scancode < 0)
        return false;
    to.key.windowID = from.windowID;
    to.key.state = from.down ? SDL_PRESSED : SDL_RELEASED;
    to.key.repeat = from.repeat ? 1 : 0;
    to.key.keysym.scancode = static_cast<::SDL_Scancode>(scancode);
    // Mirrors sdl3_keycode: a masked keycode is rebuilt from the SDL2 scancode, so 0x4000010B goes
    // back to 0x40000102. Keeping the SDL3 number would name another key in SDL2.
    to.key.keysym.sym = (from.key & SDLK_SCANCODE_MASK)
        ? static_cast<::SDL_Keycode>(SDLK_SCANCODE_MASK | static_cast<Uint32>(scancode))
        : static_cast<::SDL_Keycode>(from.key);
    to.key.keysym.mod = from.mod;
    return true;
}

bool native_text(const SDL_TextInputEvent& from, ::SDL_Event& to)
{
    const char* text = from.text ? from.text : "";
    // SDL2 holds the text in a fixed array inside the event. A text that would fill it without
    // leaving room for the closing zero is refused, so that it is carried whole rather than cut
    // short.
    if (std::strlen(text) >= sizeof(to.text.text))
        return false;
    to.text.windowID = from.windowID;
    // A text of the greatest accepted length leaves no zero from strncpy itself; the last byte is
    // already zero because SDL_PushEvent clears the event first.
    std::strncpy(to.text.text, text, sizeof(to.text.text) - 1);
    return true;
}

// SDL2's mouse positions are whole numbers.
bool native_mouse_motion(const SDL_MouseMotionEvent& from, ::SDL_Event& to)
{
    // A single fractional value, such as an x of 10.5, is enough to have the record carried, since
    // the cast would drop the fraction.
    if (!integral(from.x) || !integral(from.y) || !integral(from.xrel) || !integral(from.yrel))
        return false;
    to.motion.windowID = from.windowID;
    to.motion.which = from.which;
    to.motion.state = from.state;
    to.motion.x = as_int(from.x);
    to.motion.y = as_int(from.y);
    to.motion.xrel = as_int(from.xrel);
    to.motion.yrel = as_int(from.yrel);
    return true;
}

bool native_mouse_button(const SDL_MouseButtonEvent& from, ::SDL_Event& to)
{
    if (!integral(from.x) || !integral(from.y))
        return false;
    to.button.windowID = from.windowID;
    to.button.which = from.which;
    to.button.button = from.button;
    to.button.state = from.down ? SDL_PRESSED : SDL_RELEASED;
    to.button.clicks = from.clicks;
    to.button.x = as_int(from.x);
    to.button.y = as_int(from.y);
    return true;
}

bool native_wheel(const SDL_MouseWheelEvent& from, ::SDL_Event& to)
{
    // Only the pointer position has to be whole. The scroll amounts have precise fields of their
    // own: a step of 0.5 is stored as x 0 and preciseX 0.5, and translate_wheel reads the latter.
    if (!integral(from.mouse_x) || !integral(from.mouse_y))
        return false;
    to.wheel.windowID = from.windowID;
    to.wheel.which = from.which;
    to.wheel.x = as_int(from.x);
    to.wheel.y = as_int(from.y);
    to.wheel.preciseX = from.x;
    to.wheel.preciseY = from.y;
    to.wheel.direction = from.direction == SDL_MOUSEWHEEL_FLIPPED ? ::SDL_MOUSEWHEEL_FLIPPED : ::SDL_MOUSEWHEEL_NORMAL;
    to.wheel.mouseX = as_int(from.mouse_x);
    to.wheel.mouseY = as_int(from.mouse_y);
    return true;
}

// Always succeeds, because each field it copies has a counterpart in SDL2's finger event.
bool native_finger(const SDL_TouchFingerEvent& from, ::SDL_Event& to)
{
    to.tfinger.touchId = static_cast<::SDL_TouchID>(from.touchID);
    to.tfinger.fingerId = static_cast<::SDL_FingerID>(from.fingerID);
    to.tfinger.x = from.x;
    to.tfinger.y = from.y;
    to.tfinger.dx = from.dx;
    to.tfinger.dy = from.dy;
    to.tfinger.pressure = from.pressure;
    to.tfinger.windowID = from.windowID;
    return true;
}

bool native_gamepad(const SDL_Event& from, ::SDL_Event& to)
{
    switch (from.type) {
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
        to.caxis.which = sdl2_id(from.gaxis.which);
        to.caxis.axis = from.gaxis.axis;
        to.caxis.value = from.gaxis.value;
        return true;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
        to.cbutton.which = sdl2_id(from.gbutton.which);
        to.cbutton.button = from.gbutton.button;
        to.cbutton.state = from.gbutton.down ? SDL_PRESSED : SDL_RELEASED;
        return true;
    case SDL_EVENT_GAMEPAD_ADDED: {
        // SDL2 announces a new pad by device index, and translate_event turns that back into an id
        // when the event is polled. An id that no present device has cannot take this path, so the
        // record is carried.
        const int index = joystick_device_index(from.gdevice.which);
        to.cdevice.which = index;
        return index >= 0;
    }
    // to_native_event sends just five gamepad kinds here, which leaves removal as the only one to
    // reach this case.
    default: // removed
        to.cdevice.which = sdl2_id(from.gdevice.which);
        return true;
    }
}

} // namespace

// The counterpart of translate_event for pushed records. It expects a zeroed target, fills it in
// and returns true when it is ready for SDL2's queue. After false the target may be partly written
// and must not be pushed.
bool to_native_event(const SDL_Event& from, ::SDL_Event& to)
{
    to.type = from.type;
    switch (from.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
        return native_key(from.key, to);
    case SDL_EVENT_TEXT_INPUT:
        return native_text(from.text, to);
    case SDL_EVENT_MOUSE_MOTION:
        return native_mouse_motion(from.motion, to);
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
        return native_mouse_button(from.button, to);
    case SDL_EVENT_MOUSE_WHEEL:
        return native_wheel(from.wheel, to);
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
        return native_gamepad(from, to);
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
        return native_finger(from.tfinger, to);
    case SDL_EVENT_SENSOR_UPDATE:
        to.sensor.which = sdl2_id(from.sensor.which);
        std::copy(std::begin(from.sensor.data), std::end(from.sensor.data), std::begin(to.sensor.data));
        to.sensor.timestamp_us = from.sensor.sensor_timestamp / 1000u;
        return true;
    // Accepted records such as pen input, canceled fingers and added or removed keyboards and mice
    // end here and are carried.
    default:
        return false; // kinds SDL2 lacks
    }
}

} // namespace sdl3::detail
