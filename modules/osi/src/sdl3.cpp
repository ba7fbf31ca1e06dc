// The one place that talks to SDL2: each call of the SDL3 surface maps to its SDL2 form.

#include "osi/sdl3.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <SDL2/SDL.h>

namespace sdl3 {

namespace {

// One property set. Strings and numbers are kept apart, so the same name can hold one of each, and
// setting one never disturbs the other.
struct Properties {
    std::map<std::string, std::string> strings;
    std::map<std::string, Sint64> numbers;
};

// Guards both the sets and the id counter below. It is held only for map work, not while SDL2 is
// called to create a window.
std::mutex properties_mutex;
std::map<SDL_PropertiesID, Properties> properties_sets;
// Counting starts at 1, so a zero id is not the id of a fresh set and lookups with it fail.
SDL_PropertiesID next_properties_id = 1;

// SDL_PollEvent copies the whole SDL2 event into these bytes with memcpy, so a smaller array would
// be overrun. The check stops the build instead.
static_assert(sizeof(::SDL_Event) <= sizeof(SDL_Event::Native::bytes));

// SDL2 sends one window event type with a sub-code, while SDL3 has a type for each case. This
// table is the only place that pairs them; native_window_event searches it for the way back, so a
// new case here works in both directions.
Uint32 window_event_type(Uint8 event)
{
    switch (event) {
    case SDL_WINDOWEVENT_SHOWN: return SDL_EVENT_WINDOW_SHOWN;
    case SDL_WINDOWEVENT_HIDDEN: return SDL_EVENT_WINDOW_HIDDEN;
    case SDL_WINDOWEVENT_EXPOSED: return SDL_EVENT_WINDOW_EXPOSED;
    case SDL_WINDOWEVENT_MOVED: return SDL_EVENT_WINDOW_MOVED;
    case SDL_WINDOWEVENT_RESIZED: return SDL_EVENT_WINDOW_RESIZED;
    case SDL_WINDOWEVENT_SIZE_CHANGED: return SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
    case SDL_WINDOWEVENT_MINIMIZED: return SDL_EVENT_WINDOW_MINIMIZED;
    case SDL_WINDOWEVENT_MAXIMIZED: return SDL_EVENT_WINDOW_MAXIMIZED;
    case SDL_WINDOWEVENT_RESTORED: return SDL_EVENT_WINDOW_RESTORED;
    case SDL_WINDOWEVENT_ENTER: return SDL_EVENT_WINDOW_MOUSE_ENTER;
    case SDL_WINDOWEVENT_LEAVE: return SDL_EVENT_WINDOW_MOUSE_LEAVE;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return SDL_EVENT_WINDOW_FOCUS_GAINED;
    case SDL_WINDOWEVENT_FOCUS_LOST: return SDL_EVENT_WINDOW_FOCUS_LOST;
    case SDL_WINDOWEVENT_CLOSE: return SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    case SDL_WINDOWEVENT_HIT_TEST: return SDL_EVENT_WINDOW_HIT_TEST;
    case SDL_WINDOWEVENT_ICCPROF_CHANGED: return SDL_EVENT_WINDOW_ICCPROF_CHANGED;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: return SDL_EVENT_WINDOW_DISPLAY_CHANGED;
    default: return SDL_EVENT_FIRST; // no SDL3 counterpart (take-focus): dropped
    }
}

// Inverse of window_event_type: it tries the SDL2 sub-codes in turn until one translates to the
// wanted type. The result is -1 for a type that is no window event, which SDL_PushEvent uses to go
// on to its next kind.
int native_window_event(Uint32 type)
{
    // The bounds are the first and last sub-codes the table above pairs. A sub-code added beyond
    // DISPLAY_CHANGED would also need this end moved, or it could be polled but not pushed.
    for (int event = SDL_WINDOWEVENT_SHOWN; event <= SDL_WINDOWEVENT_DISPLAY_CHANGED; ++event)
        if (window_event_type(static_cast<Uint8>(event)) == type)
            return event;
    return -1;
}

::SDL_GLattr native_attribute(SDL_GLAttr attribute)
{
    switch (attribute) {
    case SDL_GL_RED_SIZE: return ::SDL_GL_RED_SIZE;
    case SDL_GL_GREEN_SIZE: return ::SDL_GL_GREEN_SIZE;
    case SDL_GL_BLUE_SIZE: return ::SDL_GL_BLUE_SIZE;
    case SDL_GL_ALPHA_SIZE: return ::SDL_GL_ALPHA_SIZE;
    case SDL_GL_BUFFER_SIZE: return ::SDL_GL_BUFFER_SIZE;
    case SDL_GL_DOUBLEBUFFER: return ::SDL_GL_DOUBLEBUFFER;
    case SDL_GL_DEPTH_SIZE: return ::SDL_GL_DEPTH_SIZE;
    case SDL_GL_STENCIL_SIZE: return ::SDL_GL_STENCIL_SIZE;
    case SDL_GL_ACCELERATED_VISUAL: return ::SDL_GL_ACCELERATED_VISUAL;
    case SDL_GL_CONTEXT_MAJOR_VERSION: return ::SDL_GL_CONTEXT_MAJOR_VERSION;
    case SDL_GL_CONTEXT_MINOR_VERSION: return ::SDL_GL_CONTEXT_MINOR_VERSION;
    case SDL_GL_CONTEXT_FLAGS: return ::SDL_GL_CONTEXT_FLAGS;
    case SDL_GL_CONTEXT_PROFILE_MASK: return ::SDL_GL_CONTEXT_PROFILE_MASK;
    }
    return ::SDL_GL_RED_SIZE;
}

::SDL_Surface* native(SDL_Surface* surface) { return static_cast<::SDL_Surface*>(surface->native); }

// Copies the SDL2 surface's public fields into the SDL3 one, which callers read directly. It has
// to run again whenever SDL2 may have changed them, which is why both creating and locking call
// it.
void refresh(SDL_Surface* surface)
{
    ::SDL_Surface* s = native(surface);
    surface->w = s->w;
    surface->h = s->h;
    surface->pitch = s->pitch;
    surface->pixels = s->pixels;
}


// ---- Input records ---------------------------------------------------------------------

// SDL2 numbers the keys from 258 on differently; SDL3's number for each SDL2 code, 0 where
// SDL3 has no such key.
constexpr int first_renumbered_scancode = 258;
// Indexed by the SDL2 code minus 258, so the order and the zero entries matter: dropping a zero
// would shift each later key. For example SDL2's 258 reads entry 0 and becomes 267, and 285 reads
// entry 27 and becomes 266.
constexpr int sdl3_scancode_of_sdl2[] = {
    267, 268, 269, 262, 127, 272, // next, previous, stop, play, mute, media select
    0,   0,   0,   0,             // www, mail, calculator, computer
    280, 281, 282, 283, 284, 285, 286, // the application-control keys
    0,   0,   0,   0,   0,   0,   // brightness, display switch, keyboard illumination
    270, 258, 0,   0,             // eject, sleep, app 1, app 2
    266, 265,                     // rewind, fast forward
};
// Derived from the table length: 29 entries starting at 258 end at 286. Codes above that pass
// through with the same number.
constexpr int last_renumbered_scancode =
    first_renumbered_scancode + static_cast<int>(std::size(sdl3_scancode_of_sdl2)) - 1;

// Codes outside 258 to 286 are returned as they are. Inside that range the result may be 0,
// meaning the key has no SDL3 code.
int sdl3_scancode(int sdl2)
{
    if (sdl2 < first_renumbered_scancode || sdl2 > last_renumbered_scancode)
        return sdl2;
    return sdl3_scancode_of_sdl2[sdl2 - first_renumbered_scancode];
}

// The SDL2 code of an SDL3 scancode, or -1 when SDL2 has none.
int sdl2_scancode(int sdl3)
{
    // Mute has to be tested first. Its SDL3 number lies below the renumbered range, so the next
    // test would hand it back unchanged and the media mute key would not return to its own SDL2
    // code.
    if (sdl3 == SDL_SCANCODE_MUTE)
        return ::SDL_SCANCODE_AUDIOMUTE;
    // The same range is used in this direction because the SDL3 numbers in the table, mute and
    // zeros aside, also fall between 258 and 286.
    if (sdl3 < first_renumbered_scancode || sdl3 > last_renumbered_scancode)
        return sdl3;
    // A linear search is enough for 29 entries. The zero placeholders cannot match, since the
    // value looked for is at least 258 here. An SDL3 code such as 259, which is not in the table,
    // ends at -1.
    for (int i = 0; i < static_cast<int>(std::size(sdl3_scancode_of_sdl2)); ++i)
        if (sdl3_scancode_of_sdl2[i] == sdl3)
            return first_renumbered_scancode + i;
    return -1;
}

// Keycodes of keys without a character are the scancode with a mask bit.
SDL_Keycode sdl3_keycode(::SDL_Keycode sym, int sdl3_code)
{
    const auto code = static_cast<SDL_Keycode>(sym);
    // A masked keycode is rebuilt from the SDL3 scancode rather than copied, because it embeds the
    // number. SDL2's mask plus 258 becomes the mask plus 267. Character keycodes such as 'a'
    // contain no scancode and stay as they are.
    return (code & SDLK_SCANCODE_MASK) ? (SDLK_SCANCODE_MASK | static_cast<SDL_Keycode>(sdl3_code)) : code;
}

// The texts of polled text events live here until the next poll.
thread_local std::string polled_text;

// Records that SDL2 cannot carry travel as a user event whose code finds them here.
struct Carried {
    // A copy of the pushed record. For text input its text pointer still refers to the pusher's
    // memory, so it must not be read from here; take_carried points it at the owned text first.
    SDL_Event record;
    std::string text;
};
std::mutex carried_mutex;
// Keyed by the code placed in the user event. An entry lives from push_carried until the event is
// polled, its push fails, or SDL_Quit clears the map.
std::unordered_map<Sint32, Carried> carried_records;
Sint32 next_carried_code = 1;
// Zero means that no user event type has been registered yet.
Uint32 carrier_type = 0;

// Registers the carrier type on first use and returns the same one afterwards. It takes
// carried_mutex itself, so it must not be called with that mutex held.
Uint32 carrier_event_type()
{
    std::lock_guard lock(carried_mutex);
    if (carrier_type == 0) {
        const Uint32 registered = ::SDL_RegisterEvents(1);
        // SDL2 reports that no types are left with the all-ones value. The variable then stays 0,
        // so callers see a failure and a later call tries again.
        if (registered != static_cast<Uint32>(-1))
            carrier_type = registered;
    }
    return carrier_type;
}

// Sends a record through SDL2's queue by reference: the record waits in carried_records and only
// its code travels, so it keeps its place in order among the native events. The result is false
// when no type could be registered or SDL2 did not queue the event.
bool push_carried(const SDL_Event& record)
{
    const Uint32 type = carrier_event_type();
    if (type == 0) {
        ::SDL_SetError("No user event type left for input records");
        return false;
    }
    Sint32 code = 0;
    {
        // The record is stored before the event is pushed, because another thread may poll the
        // event as soon as it is queued. The lock ends with this block, since SDL2 may run event
        // filters and watches during the push, and code there could come back for the same mutex.
        std::lock_guard lock(carried_mutex);
        code = next_carried_code++;
        Carried& carried = carried_records[code];
        carried.record = record;
        // The pusher's string may be gone by the time the event is polled, so its characters are
        // copied. A null text stays an empty string.
        if (record.type == SDL_EVENT_TEXT_INPUT && record.text.text)
            carried.text = record.text.text;
    }
    ::SDL_Event native_event;
    std::memset(&native_event, 0, sizeof(native_event));
    native_event.type = type;
    native_event.user.code = code;
    // SDL2 returns 1 for queued, 0 for filtered out and a negative number for an error. In the
    // last two cases nobody will poll the code, so the stored record is erased below rather than
    // left behind.
    if (::SDL_PushEvent(&native_event) == 1)
        return true;
    std::lock_guard lock(carried_mutex);
    carried_records.erase(code);
    return false;
}

// Drops the records whose carrier events can no longer arrive. The code counter is not reset, so
// codes go on from where they were.
void forget_carried()
{
    std::lock_guard lock(carried_mutex);
    carried_records.clear();
}

// Replaces the carrier by the record it carries; an unknown code leaves an event of no kind.
void take_carried(Sint32 code, SDL_Event& event)
{
    std::lock_guard lock(carried_mutex);
    const auto found = carried_records.find(code);
    if (found == carried_records.end()) {
        event.type = SDL_EVENT_FIRST;
        return;
    }
    // The whole event is replaced, including the timestamp and native bytes that SDL_PollEvent has
    // just filled in, so the poller sees the values the pusher supplied.
    event = found->second.record;
    if (event.type == SDL_EVENT_TEXT_INPUT) {
        // The text is moved to the thread's buffer before the entry is erased, as the string in
        // the map dies with it. The pointer must be taken after the move, from the buffer that
        // stays.
        polled_text = std::move(found->second.text);
        event.text.text = polled_text.c_str();
    }
    carried_records.erase(found);
}

// Decides which types SDL_PushEvent accepts as input. A type listed here goes out either in SDL2's
// own form or by carrier, so a type to_native_event does not know may still be listed.
bool is_input_record(Uint32 type)
{
    switch (type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP:
    case SDL_EVENT_TEXT_INPUT:
    case SDL_EVENT_KEYBOARD_ADDED:
    case SDL_EVENT_KEYBOARD_REMOVED:
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_MOUSE_ADDED:
    case SDL_EVENT_MOUSE_REMOVED:
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED:
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_FINGER_CANCELED:
    case SDL_EVENT_SENSOR_UPDATE:
        return true;
    default:
        // The pen types are accepted as one range from proximity-in to axis, which relies on their
        // being numbered consecutively.
        return type >= SDL_EVENT_PEN_PROXIMITY_IN && type <= SDL_EVENT_PEN_AXIS;
    }
}

// SDL3 never gives a device the id 0; SDL2 starts counting there.
SDL_JoystickID sdl3_id(Sint32 sdl2_id) { return static_cast<SDL_JoystickID>(sdl2_id) + 1u; }
// Undoes the shift of one. Going through unsigned arithmetic makes the invalid values meet as
// well: SDL2's -1 becomes 0 in SDL3, and 0 becomes -1 again here.
Sint32 sdl2_id(Uint32 sdl3_id) { return static_cast<Sint32>(sdl3_id - 1u); }

// The device index SDL2 gives a joystick instance id, or -1.
int joystick_device_index(SDL_JoystickID id)
{
    // Device indices shift when devices come and go while instance ids do not, so the index is
    // looked up for each use and should not be stored.
    const int count = ::SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (sdl3_id(::SDL_JoystickGetDeviceInstanceID(i)) == id)
            return i;
    return -1;
}

// True for values an int field can show without losing a fraction: 10.0 passes and 10.5 does not.
// Infinity equals its own rounding, so the finite test is needed to refuse it.
bool integral(float value) { return std::isfinite(value) && std::nearbyint(value) == value; }
int as_int(float value) { return static_cast<int>(value); }

// The scancode is translated first because the keycode is built from the translated number.
void translate_key(const ::SDL_KeyboardEvent& from, SDL_Event& to)
{
    to.key.windowID = from.windowID;
    // SDL2 does not say which keyboard a key came from. Zero stands for that, and native_key
    // accepts only zero on the way back.
    to.key.which = 0;
    to.key.scancode = sdl3_scancode(from.keysym.scancode);
    to.key.key = sdl3_keycode(from.keysym.sym, to.key.scancode);
    to.key.mod = from.keysym.mod;
    // Keeps the untranslated SDL2 number, which remains available when the SDL3 scancode above
    // came out as 0.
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
    // The fractional amounts are read instead of SDL2's whole-number x and y, which lose small
    // steps of a smooth wheel. native_wheel fills these fields too, so pushed amounts come back
    // exactly.
    to.wheel.x = from.preciseX;
    to.wheel.y = from.preciseY;
    to.wheel.direction = from.direction == SDL_MOUSEWHEEL_FLIPPED ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    to.wheel.mouse_x = static_cast<float>(from.mouseX);
    to.wheel.mouse_y = static_cast<float>(from.mouseY);
}

// Fills the SDL3 record of an SDL2 event (the type is already its SDL3 code).
void translate_event(const ::SDL_Event& from, SDL_Event& to)
{
    // The number is kept because SDL2 and SDL3 agree on it for the kinds handled here. The
    // branches for extended text editing and for the carrier replace it.
    to.type = from.type;
    switch (from.type) {
    case ::SDL_KEYDOWN:
    case ::SDL_KEYUP: translate_key(from.key, to); return;
    case ::SDL_TEXTINPUT:
        // SDL2 stores the characters inside the event, which is a local variable of SDL_PollEvent.
        // SDL3's record holds only a pointer, so the text is copied to storage that outlasts the
        // call.
        polled_text = from.text.text;
        to.text.windowID = from.text.windowID;
        to.text.text = polled_text.c_str();
        return;
    case ::SDL_TEXTEDITING_EXT:
        // SDL3 uses this code for an added keyboard; the text is SDL2's to free.
        ::SDL_free(from.editExt.text);
        // Only the kind is passed on; no text or window is filled in.
        to.type = SDL_EVENT_TEXT_EDITING;
        return;
    case ::SDL_MOUSEMOTION: translate_mouse_motion(from.motion, to); return;
    case ::SDL_MOUSEBUTTONDOWN:
    case ::SDL_MOUSEBUTTONUP: translate_mouse_button(from.button, to); return;
    case ::SDL_MOUSEWHEEL: translate_wheel(from.wheel, to); return;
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
    // Unlike the added event, SDL2's removed event already carries the instance id, so only the
    // shift of one is needed.
    case ::SDL_CONTROLLERDEVICEREMOVED: to.gdevice.which = sdl3_id(from.cdevice.which); return;
    case ::SDL_FINGERDOWN:
    case ::SDL_FINGERUP:
    case ::SDL_FINGERMOTION: translate_finger(from.tfinger, to); return;
    case ::SDL_SENSORUPDATE:
        to.sensor.which = sdl3_id(from.sensor.which);
        std::copy(std::begin(from.sensor.data), std::end(from.sensor.data), std::begin(to.sensor.data));
        // SDL2 counts microseconds here and SDL3 nanoseconds: 1500 becomes 1500000.
        to.sensor.sensor_timestamp = from.sensor.timestamp_us * 1000u;
        return;
    default:
        // The test for 0 matters because carrier_type is 0 until something has been carried, and
        // an event of type 0 must not be taken for a carrier. Other kinds, such as quit, pass
        // through with just their type.
        if (carrier_type != 0 && from.type == carrier_type)
            take_carried(from.user.code, to);
        return;
    }
}

// The SDL2 forms of the records; each is false when SDL2 cannot carry the record unchanged.
bool native_key(const SDL_KeyboardEvent& from, ::SDL_Event& to)
{
    const int scancode = sdl2_scancode(from.scancode);
    // A named keyboard, or a key that SDL2 has no code for, would be lost in SDL2's record, so
    // such events are left to the carrier.
    if (from.which != 0 || scancode < 0)
        return false;
    to.key.windowID = from.windowID;
    to.key.state = from.down ? SDL_PRESSED : SDL_RELEASED;
    to.key.repeat = from.repeat ? 1 : 0;
    to.key.keysym.scancode = static_cast<::SDL_Scancode>(scancode);
    // The reverse of sdl3_keycode: a masked keycode is rebuilt around the SDL2 scancode, while a
    // character keycode is kept.
    to.key.keysym.sym = (from.key & SDLK_SCANCODE_MASK)
                            ? static_cast<::SDL_Keycode>(SDLK_SCANCODE_MASK | static_cast<Uint32>(scancode))
                            : static_cast<::SDL_Keycode>(from.key);
    to.key.keysym.mod = from.mod;
    return true;
}

bool native_text(const SDL_TextInputEvent& from, ::SDL_Event& to)
{
    const char* text = from.text ? from.text : "";
    // The terminator needs a place too, so a text as long as the array is refused. With SDL2's
    // array of 32 bytes, 31 bytes travel natively and 32 go by carrier, instead of being cut in
    // the middle of a character.
    if (std::strlen(text) >= sizeof(to.text.text))
        return false;
    to.text.windowID = from.windowID;
    // At most size minus one bytes are copied. The last byte is the terminator because
    // SDL_PushEvent clears the event beforehand.
    std::strncpy(to.text.text, text, sizeof(to.text.text) - 1);
    return true;
}

// SDL2's mouse positions are whole numbers.
bool native_mouse_motion(const SDL_MouseMotionEvent& from, ::SDL_Event& to)
{
    // One fractional value is enough to send the whole record by carrier: a position of 10.5 would
    // otherwise arrive as 10.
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
    // Only the pointer position is tested. The wheel amounts have fractional fields in SDL2 as
    // well, so they never force the carrier.
    if (!integral(from.mouse_x) || !integral(from.mouse_y))
        return false;
    to.wheel.windowID = from.windowID;
    to.wheel.which = from.which;
    // The whole-number fields are cut towards zero, so an amount of 0.5 gives 0 here, while
    // preciseX still holds 0.5.
    to.wheel.x = as_int(from.x);
    to.wheel.y = as_int(from.y);
    to.wheel.preciseX = from.x;
    to.wheel.preciseY = from.y;
    to.wheel.direction = from.direction == SDL_MOUSEWHEEL_FLIPPED ? ::SDL_MOUSEWHEEL_FLIPPED : ::SDL_MOUSEWHEEL_NORMAL;
    to.wheel.mouseX = as_int(from.mouse_x);
    to.wheel.mouseY = as_int(from.mouse_y);
    return true;
}

// Both libraries hold touch positions and pressure as floats, so nothing can be lost and the
// answer is always true.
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
        // SDL2's added event names the device by index, and translate_event turns that back into
        // the id. A device that is not connected has no index; the false result then sends the
        // record by carrier with its id intact.
        const int index = joystick_device_index(from.gdevice.which);
        to.cdevice.which = index;
        return index >= 0;
    }
    default: // removed
        to.cdevice.which = sdl2_id(from.gdevice.which);
        return true;
    }
}

// Fills the SDL2 event, which the caller must have cleared. On false the event may be partly
// filled and must not be pushed; push_carried builds a fresh one.
bool to_native_event(const SDL_Event& from, ::SDL_Event& to)
{
    to.type = from.type;
    switch (from.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: return native_key(from.key, to);
    case SDL_EVENT_TEXT_INPUT: return native_text(from.text, to);
    case SDL_EVENT_MOUSE_MOTION: return native_mouse_motion(from.motion, to);
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: return native_mouse_button(from.button, to);
    case SDL_EVENT_MOUSE_WHEEL: return native_wheel(from.wheel, to);
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED: return native_gamepad(from, to);
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_MOTION: return native_finger(from.tfinger, to);
    case SDL_EVENT_SENSOR_UPDATE:
        to.sensor.which = sdl2_id(from.sensor.which);
        std::copy(std::begin(from.sensor.data), std::end(from.sensor.data), std::begin(to.sensor.data));
        // Nanoseconds are cut to whole microseconds, so 1999 is sent as 1 and polled as 1000.
        to.sensor.timestamp_us = from.sensor.sensor_timestamp / 1000u;
        return true;
    // Added and removed keyboards and mice, cancelled fingers and the pen types end here and
    // travel by carrier.
    default: return false; // kinds SDL2 lacks
    }
}

// ---- Sensors and virtual pads -----------------------------------------------------------

std::mutex test_mutex;
// While this list has entries it replaces the real sensors in SDL_GetSensors and SDL_OpenSensor.
std::vector<test::Sensor> test_sensors;
// Pads opened by attach_virtual_gamepad, by SDL3 id. The map holds the open joystick, which
// detach_virtual_gamepad closes.
std::map<SDL_JoystickID, ::SDL_Joystick*> virtual_pads;

// A test sensor's handle is its place in the list plus one, marked as not being a pointer.
constexpr std::uintptr_t test_sensor_mark = 1;
// Real sensor pointers are aligned, so their lowest bit is 0 and the mark tells the two apart. A
// marked handle must never be dereferenced or passed to SDL2.
bool is_test_sensor(SDL_Sensor* sensor) { return (reinterpret_cast<std::uintptr_t>(sensor) & test_sensor_mark) != 0; }
// Undoes the handle built in SDL_OpenSensor: the first sensor has handle 3, and 3 shifted right is
// 1, less one is index 0. The second has handle 5 and gives index 1.
std::size_t test_sensor_index(SDL_Sensor* sensor) { return (reinterpret_cast<std::uintptr_t>(sensor) >> 1) - 1; }

SDL_SensorType sensor_type_of(int native_type)
{
    switch (native_type) {
    case ::SDL_SENSOR_ACCEL: return SDL_SENSOR_ACCEL;
    case ::SDL_SENSOR_GYRO: return SDL_SENSOR_GYRO;
    case ::SDL_SENSOR_INVALID: return SDL_SENSOR_INVALID;
    default: return SDL_SENSOR_UNKNOWN;
    }
}

} // namespace

// SDL2 reports success as 0 and SDL3 as true, hence the comparison here and in many functions
// below.
bool SDL_Init(SDL_InitFlags flags) { return ::SDL_Init(flags) == 0; }
void SDL_Quit()
{
    {
        // SDL closes the joysticks it quits with.
        std::lock_guard lock(test_mutex);
        // The pointers would dangle after the quit, so they are dropped first. The lock is
        // released before SDL2 is called.
        virtual_pads.clear();
    }
    ::SDL_Quit();
    // Done after the quit, when SDL2's event queue is gone and no carrier can ask for its record
    // any more.
    forget_carried();
}
void SDL_QuitSubSystem(SDL_InitFlags flags) { ::SDL_QuitSubSystem(flags); }
const char* SDL_GetError() { return ::SDL_GetError(); }

bool SDL_GL_SetAttribute(SDL_GLAttr attribute, int value)
{
    return ::SDL_GL_SetAttribute(native_attribute(attribute), value) == 0;
}

SDL_PropertiesID SDL_CreateProperties()
{
    std::lock_guard lock(properties_mutex);
    SDL_PropertiesID id = next_properties_id++;
    // Indexing creates the empty set. Without it the setters, which only look sets up, would
    // refuse the new id.
    properties_sets[id];
    return id;
}

bool SDL_SetStringProperty(SDL_PropertiesID properties, const char* name, const char* value)
{
    std::lock_guard lock(properties_mutex);
    auto it = properties_sets.find(properties);
    if (it == properties_sets.end() || !name)
        return false;
    // A null value is stored as an empty string, since a std::string cannot be built from null.
    it->second.strings[name] = value ? value : "";
    return true;
}

bool SDL_SetNumberProperty(SDL_PropertiesID properties, const char* name, Sint64 value)
{
    std::lock_guard lock(properties_mutex);
    auto it = properties_sets.find(properties);
    if (it == properties_sets.end() || !name)
        return false;
    it->second.numbers[name] = value;
    return true;
}

void SDL_DestroyProperties(SDL_PropertiesID properties)
{
    std::lock_guard lock(properties_mutex);
    properties_sets.erase(properties);
}

SDL_Window* SDL_CreateWindowWithProperties(SDL_PropertiesID properties)
{
    Properties p;
    {
        std::lock_guard lock(properties_mutex);
        auto it = properties_sets.find(properties);
        if (it == properties_sets.end()) {
            ::SDL_SetError("Invalid properties");
            return nullptr;
        }
        // Works on a copy, so the lock is not held while SDL2 creates the window, and another
        // thread may change or destroy the set meanwhile. The set itself is left in place for the
        // caller to destroy.
        p = it->second;
    }
    // Looks a number up with a default, so a property that was never set gives an undefined
    // position, a size of 0 or no flags.
    auto number = [&](const char* name, Sint64 fallback) {
        auto it = p.numbers.find(name);
        return it == p.numbers.end() ? fallback : it->second;
    };
    auto title = p.strings.find(SDL_PROP_WINDOW_CREATE_TITLE_STRING);
    return ::SDL_CreateWindow(title == p.strings.end() ? "" : title->second.c_str(),
                              static_cast<int>(number(SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_UNDEFINED)),
                              static_cast<int>(number(SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_UNDEFINED)),
                              static_cast<int>(number(SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 0)),
                              static_cast<int>(number(SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 0)),
                              static_cast<Uint32>(number(SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, 0)));
}

void SDL_DestroyWindow(SDL_Window* window) { ::SDL_DestroyWindow(window); }
SDL_WindowID SDL_GetWindowID(SDL_Window* window) { return ::SDL_GetWindowID(window); }

// Multiplies the pixel density by the display's DPI relative to 96. A window 800 wide with 1600
// pixels on a 144 DPI display gives 2 times 1.5, so 3. When the DPI is not known the density
// alone, here 2, is returned.
float SDL_GetWindowDisplayScale(SDL_Window* window)
{
    int width = 0, height = 0, pixel_width = 0, pixel_height = 0;
    ::SDL_GetWindowSize(window, &width, &height);
    ::SDL_GL_GetDrawableSize(window, &pixel_width, &pixel_height);
    // A window without a width would cause a division by zero; 0 tells the caller that no scale
    // could be found.
    if (width <= 0)
        return 0.0f;
    float density = static_cast<float>(pixel_width) / static_cast<float>(width);
    float dpi = 0.0f;
    int display = ::SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && ::SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi > 0.0f)
        return density * dpi / 96.0f;
    return density;
}

bool SDL_SetWindowTitle(SDL_Window* window, const char* title)
{
    ::SDL_SetWindowTitle(window, title);
    // SDL2's function returns nothing, so there is no failure to report. The same holds for the
    // other wrappers here that end in a plain true.
    return true;
}

bool SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon)
{
    if (!window || !icon)
        return false;
    ::SDL_SetWindowIcon(window, native(icon));
    return true;
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) { return ::SDL_GL_CreateContext(window); }

bool SDL_GL_DestroyContext(SDL_GLContext context)
{
    ::SDL_GL_DeleteContext(context);
    return true;
}

SDL_FunctionPointer SDL_GL_GetProcAddress(const char* name)
{
    return reinterpret_cast<SDL_FunctionPointer>(::SDL_GL_GetProcAddress(name));
}

bool SDL_GL_SetSwapInterval(int interval) { return ::SDL_GL_SetSwapInterval(interval) == 0; }

bool SDL_GL_SwapWindow(SDL_Window* window)
{
    ::SDL_GL_SwapWindow(window);
    return true;
}

// Takes one event from SDL2 and rewrites it as an SDL3 record. When there is none, the caller's
// event is left untouched.
bool SDL_PollEvent(SDL_Event* event)
{
    ::SDL_Event native_event;
    if (!::SDL_PollEvent(&native_event))
        return false;
    // The clearing has to come before the copy, or it would wipe the native bytes again.
    std::memset(event, 0, sizeof(SDL_Event));
    std::memcpy(event->native.bytes, &native_event, sizeof(native_event));
    // SDL2 stamps events in milliseconds and SDL3 in nanoseconds, so 16 becomes 16000000. Widening
    // before the multiplication keeps it from overflowing 32 bits.
    event->common.timestamp = static_cast<Uint64>(native_event.common.timestamp) * 1000000u;
    if (native_event.type == ::SDL_WINDOWEVENT) {
        // A sub-code without a counterpart gives type SDL_EVENT_FIRST, yet the poll still returns
        // true, so a loop that drains the queue does not stop early at it.
        event->window.type = window_event_type(native_event.window.event);
        event->window.windowID = native_event.window.windowID;
        event->window.data1 = native_event.window.data1;
        event->window.data2 = native_event.window.data2;
    } else {
        translate_event(native_event, *event);
    }
    return true;
}

// Accepts quit, window and input events and puts them in SDL2's queue, from where SDL_PollEvent
// translates them back. Other types are refused with an error.
bool SDL_PushEvent(SDL_Event* event)
{
    ::SDL_Event native_event;
    // The fields that no branch sets must be zero, and native_text relies on this for its
    // terminator.
    std::memset(&native_event, 0, sizeof(native_event));
    if (event->type == SDL_EVENT_QUIT) {
        native_event.type = ::SDL_QUIT;
    } else if (int window_event = native_window_event(event->type); window_event >= 0) {
        native_event.type = ::SDL_WINDOWEVENT;
        native_event.window.event = static_cast<Uint8>(window_event);
        native_event.window.windowID = event->window.windowID;
        native_event.window.data1 = event->window.data1;
        native_event.window.data2 = event->window.data2;
    } else if (is_input_record(event->type)) {
        if (!to_native_event(*event, native_event))
            return push_carried(*event);
    } else {
        ::SDL_SetError("Only quit, window and input events can be pushed");
        return false;
    }
    // Being filtered out counts as failure just as an error does, since the event will not be
    // polled in either case.
    return ::SDL_PushEvent(&native_event) == 1;
}

SDL_Surface* SDL_CreateSurface(int width, int height, SDL_PixelFormat format)
{
    ::SDL_Surface* s = ::SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, format);
    if (!s)
        return nullptr;
    // The caller gets a small wrapper that owns the SDL2 surface. Both are released by
    // SDL_DestroySurface, so the wrapper must not be deleted directly.
    auto* surface = new SDL_Surface;
    surface->format = format;
    surface->native = s;
    refresh(surface);
    return surface;
}

bool SDL_LockSurface(SDL_Surface* surface)
{
    if (::SDL_LockSurface(native(surface)) != 0)
        return false;
    // Locking may give the pixels a different address, so a pointer read before the lock should
    // not be used after it.
    refresh(surface);
    return true;
}

void SDL_UnlockSurface(SDL_Surface* surface) { ::SDL_UnlockSurface(native(surface)); }

void SDL_DestroySurface(SDL_Surface* surface)
{
    if (!surface)
        return;
    ::SDL_FreeSurface(native(surface));
    delete surface;
}

void SDL_Delay(Uint32 ms) { ::SDL_Delay(ms); }
Uint64 SDL_GetTicks() { return ::SDL_GetTicks64(); }

// The SDL3 stream is SDL2's SDL_RWops pointer under another type. The other stream functions cast
// it back, so such a pointer must come from here or from SDL_IOFromConstMem.
SDL_IOStream* SDL_IOFromFile(const char* file, const char* mode)
{
    return reinterpret_cast<SDL_IOStream*>(::SDL_RWFromFile(file, mode));
}

Sint64 SDL_GetIOSize(SDL_IOStream* stream) { return ::SDL_RWsize(reinterpret_cast<::SDL_RWops*>(stream)); }

std::size_t SDL_ReadIO(SDL_IOStream* stream, void* ptr, std::size_t size)
{
    // With an element size of 1, SDL2's count of elements read is also the count of bytes. It is 0
    // at the end of the data as well as on an error.
    return ::SDL_RWread(reinterpret_cast<::SDL_RWops*>(stream), ptr, 1, size);
}

bool SDL_CloseIO(SDL_IOStream* stream) { return ::SDL_RWclose(reinterpret_cast<::SDL_RWops*>(stream)) == 0; }

void SDL_free(void* memory) { ::SDL_free(memory); }

// Returns a list ended by 0, which the caller releases with SDL_free. If test sensors are set,
// only those are listed; otherwise SDL2's devices are, with their ids raised by one.
SDL_SensorID* SDL_GetSensors(int* count)
{
    std::vector<SDL_SensorID> ids;
    {
        std::lock_guard lock(test_mutex);
        for (const test::Sensor& sensor : test_sensors)
            ids.push_back(sensor.id);
    }
    if (ids.empty()) {
        ::SDL_LockSensors();
        // The sensor lock keeps the device list still, so the count and the indices stay in step
        // during the loop.
        const int native_count = ::SDL_NumSensors();
        for (int i = 0; i < native_count; ++i)
            ids.push_back(sdl3_id(::SDL_SensorGetDeviceInstanceID(i)));
        ::SDL_UnlockSensors();
    }
    // The extra element holds the closing 0, so even without sensors the result is a valid list
    // and not null. It comes from SDL's allocator to match SDL_free.
    auto* list = static_cast<SDL_SensorID*>(::SDL_malloc((ids.size() + 1) * sizeof(SDL_SensorID)));
    if (!list)
        return nullptr;
    std::copy(ids.begin(), ids.end(), list);
    list[ids.size()] = 0;
    if (count)
        *count = static_cast<int>(ids.size());
    return list;
}

SDL_Sensor* SDL_OpenSensor(SDL_SensorID id)
{
    {
        std::lock_guard lock(test_mutex);
        for (std::size_t i = 0; i < test_sensors.size(); ++i)
            if (test_sensors[i].id == id)
                return reinterpret_cast<SDL_Sensor*>(((i + 1) << 1) | test_sensor_mark);
        // With test sensors set, an unknown id fails here instead of reaching the real devices,
        // matching what SDL_GetSensors lists.
        if (!test_sensors.empty())
            return nullptr;
    }
    const int count = ::SDL_NumSensors();
    for (int i = 0; i < count; ++i)
        if (sdl3_id(::SDL_SensorGetDeviceInstanceID(i)) == id)
            return reinterpret_cast<SDL_Sensor*>(::SDL_SensorOpen(i));
    return nullptr;
}

SDL_SensorType SDL_GetSensorType(SDL_Sensor* sensor)
{
    if (!sensor)
        return SDL_SENSOR_INVALID;
    if (is_test_sensor(sensor)) {
        std::lock_guard lock(test_mutex);
        const std::size_t index = test_sensor_index(sensor);
        // The list may have been replaced by a shorter one since the handle was given out, so the
        // index is checked under the lock.
        return index < test_sensors.size() ? test_sensors[index].type : SDL_SENSOR_INVALID;
    }
    return sensor_type_of(::SDL_SensorGetType(reinterpret_cast<::SDL_Sensor*>(sensor)));
}

void SDL_CloseSensor(SDL_Sensor* sensor)
{
    // A test handle owns nothing, so closing it has no effect.
    if (sensor && !is_test_sensor(sensor))
        ::SDL_SensorClose(reinterpret_cast<::SDL_Sensor*>(sensor));
}

SDL_Window* SDL_GL_GetCurrentWindow() { return ::SDL_GL_GetCurrentWindow(); }

// SDL2's text input is one switch for the whole program.
bool SDL_StartTextInput(SDL_Window* window)
{
    if (!window)
        return false;
    ::SDL_StartTextInput();
    return true;
}

bool SDL_StopTextInput(SDL_Window* window)
{
    if (!window)
        return false;
    ::SDL_StopTextInput();
    return true;
}

SDL_GUID SDL_GetGamepadGUIDForID(SDL_JoystickID id)
{
    // Starts as all zeros, which is what the caller gets when the id is not connected.
    SDL_GUID guid{};
    const int index = joystick_device_index(id);
    if (index < 0)
        return guid;
    const ::SDL_JoystickGUID native = ::SDL_JoystickGetDeviceGUID(index);
    static_assert(sizeof(native.data) == sizeof(guid.data));
    std::memcpy(guid.data, native.data, sizeof(guid.data));
    return guid;
}

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id)
{
    const int index = joystick_device_index(id);
    if (index < 0) {
        ::SDL_SetError("No gamepad with that id");
        return nullptr;
    }
    return reinterpret_cast<SDL_Gamepad*>(::SDL_GameControllerOpen(index));
}

void SDL_CloseGamepad(SDL_Gamepad* gamepad)
{
    if (gamepad)
        ::SDL_GameControllerClose(reinterpret_cast<::SDL_GameController*>(gamepad));
}

Sint16 SDL_GetGamepadAxis(SDL_Gamepad* gamepad, SDL_GamepadAxis axis)
{
    if (!gamepad)
        return 0;
    // The axis number is cast and not translated, so this depends on both libraries numbering the
    // axes alike.
    return ::SDL_GameControllerGetAxis(reinterpret_cast<::SDL_GameController*>(gamepad),
                                       static_cast<::SDL_GameControllerAxis>(axis));
}


// Audio. SDL2 hands its callback a fixed block to fill; the device stream shows that block as
// SDL3's stream: what the callback puts is copied in and the rest of the block is silence.
struct SDL_AudioStream {
    // Set for conversion streams.
    ::SDL_AudioStream* converter = nullptr;
    // Bytes of one sample for all channels together; 16-bit stereo has 4. Both sizes stay 0 in a
    // device stream.
    int source_frame_bytes = 0;
    int destination_frame_bytes = 0;
    int source_rate = 0;
    int destination_rate = 0;
    // Frames put and taken since creation or the last clear.
    Uint64 frames_in = 0;
    // Counted in destination frames, while frames_in counts source frames, so the two compare only
    // after scaling by the rates.
    Uint64 frames_out = 0;
    // After a flush of a resampling stream: where the data put so far ends in the output, and
    // where the silence that pushed it out ends; the frames between are dropped.
    Uint64 flushed_end = 0;
    // Larger than frames_out only while a flush still has output to be read or dropped; otherwise
    // the two ends have no effect.
    Uint64 padding_end = 0;
    // Set for device streams.
    ::SDL_AudioDeviceID device = 0;
    SDL_AudioStreamCallback callback = nullptr;
    void* userdata = nullptr;
    // The byte value that fills the part of a block nobody wrote.
    Uint8 silence = 0;
    // Bytes put outside a callback, played first by the next one; guarded by the device lock.
    std::vector<Uint8> pending;
    // The device's block while the callback runs, and how much of it is written.
    Uint8* block = nullptr;
    int block_length = 0;
    int block_filled = 0;
};

namespace {

// The device stream whose callback runs on this thread, if any.
thread_local SDL_AudioStream* streaming = nullptr;

// SDL2 calls this for each block, with the device lock held. For a block of 4096 bytes with 1000
// pending, those are copied first and the callback is asked for 3096; if it puts 2000, the last
// 1096 are silence. The callback is skipped when pending data fills the block.
void SDLCALL play_device_block(void* userdata, Uint8* block, int length)
{
    auto* stream = static_cast<SDL_AudioStream*>(userdata);
    stream->block = block;
    stream->block_length = length;
    const int carried = std::min(length, static_cast<int>(stream->pending.size()));
    if (carried > 0)
        std::memcpy(block, stream->pending.data(), static_cast<std::size_t>(carried));
    stream->pending.erase(stream->pending.begin(), stream->pending.begin() + carried);
    stream->block_filled = carried;
    if (carried < length && stream->callback) {
        // Tells put_device_data that puts to this stream from this thread belong in the open
        // block. It is cleared right after the callback, because the block pointer is only valid
        // during this call.
        streaming = stream;
        stream->callback(stream->userdata, stream, length - carried, length - carried);
        streaming = nullptr;
    }
    std::memset(block + stream->block_filled, stream->silence,
                static_cast<std::size_t>(length - stream->block_filled));
    stream->block = nullptr;
    stream->block_length = 0;
    stream->block_filled = 0;
}

// Inside the stream's own callback data goes straight into the block, elsewhere it waits in
// pending. A put of 3000 bytes with 1000 free copies 1000 and keeps 2000 for the next block, so
// nothing is discarded.
bool put_device_data(SDL_AudioStream* stream, const Uint8* bytes, int length)
{
    if (streaming == stream) {
        const int fitting = std::min(length, stream->block_length - stream->block_filled);
        if (fitting > 0)
            std::memcpy(stream->block + stream->block_filled, bytes, static_cast<std::size_t>(fitting));
        stream->block_filled += fitting;
        // No lock is taken here because the device lock is already held while the callback runs.
        stream->pending.insert(stream->pending.end(), bytes + fitting, bytes + length);
        return true;
    }
    ::SDL_LockAudioDevice(stream->device);
    stream->pending.insert(stream->pending.end(), bytes, bytes + length);
    ::SDL_UnlockAudioDevice(stream->device);
    return true;
}

// Bytes that may be read before the padding of the last flush, at most `limit`.
int flushed_bytes_left(const SDL_AudioStream* stream, int limit)
{
    if (stream->padding_end <= stream->frames_out)
        return limit;
    // The subtraction is unsigned and would wrap if the reader had passed flushed_end, so callers
    // must run skip_flush_padding first. With flushed_end 100, 90 frames read and 4 bytes a frame,
    // 40 bytes are left.
    const Uint64 frames = stream->flushed_end - stream->frames_out;
    return static_cast<int>(std::min<Uint64>(frames * static_cast<Uint64>(stream->destination_frame_bytes),
                                             static_cast<Uint64>(std::max(limit, 0))));
}

// Once the flushed data is read, the silence that pushed it out is read away.
bool skip_flush_padding(SDL_AudioStream* stream)
{
    // There is nothing to skip when no padding is outstanding or when real data before it is still
    // unread. With 100 real frames and a padding end of 103, the read happens once 100 frames are
    // out and removes 3.
    if (stream->padding_end <= stream->frames_out || stream->frames_out < stream->flushed_end)
        return true;
    std::vector<Uint8> padding(static_cast<std::size_t>(stream->padding_end - stream->frames_out) *
                               static_cast<std::size_t>(stream->destination_frame_bytes));
    const int got = ::SDL_AudioStreamGet(stream->converter, padding.data(), static_cast<int>(padding.size()));
    if (got < 0)
        return false;
    stream->frames_out = stream->padding_end;
    return true;
}

bool native_audio_format(SDL_AudioFormat format, ::SDL_AudioFormat& native)
{
    // SDL2's format type has 16 bits, so a larger value would be cut to a different format.
    // SDL_SetError returns -1, so comparing it with 0 sets the message and yields false in one
    // step; the same form is used below.
    if (format > 0xFFFFu)
        return ::SDL_SetError("Unsupported audio format 0x%x", format) == 0;
    native = static_cast<::SDL_AudioFormat>(format);
    return true;
}

bool valid_channels(int channels)
{
    // SDL2 keeps the channel count in one byte, where 256 would turn into 0.
    if (channels >= 1 && channels <= 255)
        return true;
    ::SDL_SetError("Unsupported channel count %d", channels);
    return false;
}

} // namespace

SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID device, const SDL_AudioSpec* spec,
                                           SDL_AudioStreamCallback callback, void* userdata)
{
    ::SDL_AudioFormat format = 0;
    if (device != SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK) {
        ::SDL_SetError("Only the default playback device can be opened");
        return nullptr;
    }
    if (!spec || !native_audio_format(spec->format, format) || !valid_channels(spec->channels))
        return nullptr;
    // Owned here until the device is open, so a failed open frees it. The device keeps its raw
    // address as userdata, so the stream must not move afterwards.
    auto stream = std::make_unique<SDL_AudioStream>();
    stream->callback = callback;
    stream->userdata = userdata;
    // Unsigned 8-bit samples rest at 0x80; zero bytes would be the lowest level there and not
    // silence.
    stream->silence = format == AUDIO_U8 ? 0x80 : 0;
    ::SDL_AudioSpec desired{};
    desired.freq = spec->freq;
    desired.format = format;
    desired.channels = static_cast<Uint8>(spec->channels);
    desired.samples = static_cast<Uint16>(SDL_AUDIO_DEVICE_BUFFER_FRAMES);
    desired.callback = play_device_block;
    desired.userdata = stream.get();
    // SDL converts to whatever the hardware takes; the caller always sees its own format.
    stream->device = ::SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    // SDL2 opens a device paused, so the callback does not run until SDL_ResumeAudioDevice is
    // called.
    if (stream->device == 0)
        return nullptr;
    return stream.release();
}

// Gives 0 for null and for conversion streams, which the pause and resume functions below answer
// with false.
SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream* stream) { return stream ? stream->device : 0; }

bool SDL_PauseAudioDevice(SDL_AudioDeviceID device)
{
    if (device == 0)
        return false;
    ::SDL_PauseAudioDevice(device, 1);
    return true;
}

bool SDL_ResumeAudioDevice(SDL_AudioDeviceID device)
{
    if (device == 0)
        return false;
    ::SDL_PauseAudioDevice(device, 0);
    return true;
}

SDL_AudioStream* SDL_CreateAudioStream(const SDL_AudioSpec* source, const SDL_AudioSpec* destination)
{
    ::SDL_AudioFormat from = 0, to = 0;
    if (!source || !destination || !native_audio_format(source->format, from) ||
        !native_audio_format(destination->format, to) || !valid_channels(source->channels) ||
        !valid_channels(destination->channels))
        return nullptr;
    ::SDL_AudioStream* converter =
        ::SDL_NewAudioStream(from, static_cast<Uint8>(source->channels), source->freq, to,
                             static_cast<Uint8>(destination->channels), destination->freq);
    if (!converter)
        return nullptr;
    auto* stream = new SDL_AudioStream;
    stream->converter = converter;
    // Bits to bytes, times the channels: 16 bits in stereo give 16 / 8 * 2 = 4.
    stream->source_frame_bytes = SDL_AUDIO_BITSIZE(from) / 8 * source->channels;
    stream->destination_frame_bytes = SDL_AUDIO_BITSIZE(to) / 8 * destination->channels;
    stream->source_rate = source->freq;
    stream->destination_rate = destination->freq;
    return stream;
}

bool SDL_PutAudioStreamData(SDL_AudioStream* stream, const void* buffer, int length)
{
    if (!stream || (!buffer && length > 0) || length < 0)
        return ::SDL_SetError("Invalid audio stream data") == 0;
    // An empty put succeeds, and with it a null buffer, without touching the converter or the
    // device.
    if (length == 0)
        return true;
    if (stream->converter) {
        if (::SDL_AudioStreamPut(stream->converter, buffer, length) != 0)
            return false;
        // Counted only after SDL2 has taken the data, because the flush works out the length of
        // the real output from this number.
        stream->frames_in += static_cast<Uint64>(length / stream->source_frame_bytes);
        return true;
    }
    return put_device_data(stream, static_cast<const Uint8*>(buffer), length);
}

int SDL_GetAudioStreamData(SDL_AudioStream* stream, void* buffer, int length)
{
    if (!stream || !stream->converter)
        return ::SDL_SetError("Not a conversion stream");
    if (length < 0 || (!buffer && length > 0))
        return ::SDL_SetError("Invalid audio stream buffer");
    // Padding left from a flush goes first, so it never reaches the caller and flushed_bytes_left
    // can subtract without wrapping.
    if (!skip_flush_padding(stream))
        return -1;
    // A read stops at the end of the flushed data even if more was asked for. The following call
    // drops the padding and goes on behind it, so a short result does not mean the stream is
    // empty.
    const int wanted = std::min(length, flushed_bytes_left(stream, length));
    const int got = ::SDL_AudioStreamGet(stream->converter, buffer, wanted);
    if (got > 0)
        stream->frames_out += static_cast<Uint64>(got / stream->destination_frame_bytes);
    return got;
}

int SDL_GetAudioStreamAvailable(SDL_AudioStream* stream)
{
    if (!stream || !stream->converter)
        return ::SDL_SetError("Not a conversion stream");
    if (!skip_flush_padding(stream))
        return -1;
    const int available = ::SDL_AudioStreamAvailable(stream->converter);
    // The padding is not counted, so the caller is not promised bytes that SDL_GetAudioStreamData
    // would hold back.
    return std::min(available, flushed_bytes_left(stream, available));
}

bool SDL_FlushAudioStream(SDL_AudioStream* stream)
{
    if (!stream || !stream->converter)
        return ::SDL_SetError("Not a conversion stream") == 0;
    // With equal rates no resampler is involved, and with nothing put there is nothing to push
    // out, so SDL2's own flush is enough.
    if (stream->source_rate == stream->destination_rate || stream->frames_in == 0)
        return ::SDL_AudioStreamFlush(stream->converter) == 0;
    // SDL2 keeps the resampler's last frames back when its own staging buffer is empty at
    // the flush; one more frame of silence makes it give them out, and that frame's share of
    // the output is dropped again.
    const std::vector<Uint8> silence(static_cast<std::size_t>(stream->source_frame_bytes), 0);
    if (::SDL_AudioStreamPut(stream->converter, silence.data(), stream->source_frame_bytes) != 0 ||
        ::SDL_AudioStreamFlush(stream->converter) != 0)
        return false;
    const int held = ::SDL_AudioStreamAvailable(stream->converter);
    if (held < 0)
        return false;
    // The output length the real data should have, rounded up. Going from 44100 to 48000, 441
    // frames give exactly 480, and 442 give 481.09 and so 482.
    const Uint64 real_end = (stream->frames_in * static_cast<Uint64>(stream->destination_rate) +
                             static_cast<Uint64>(stream->source_rate) - 1) /
                            static_cast<Uint64>(stream->source_rate);
    // All that the converter now holds belongs to this flush. If nothing has been read and 484
    // frames are held for 441 put, the padding ends at 484 and the data at 480, so 4 frames are
    // dropped.
    stream->padding_end = stream->frames_out + static_cast<Uint64>(held / stream->destination_frame_bytes);
    // The converter may hold fewer frames than calculated; the smaller value keeps the data's end
    // from lying behind the padding's end.
    stream->flushed_end = std::min(real_end, stream->padding_end);
    return true;
}

bool SDL_ClearAudioStream(SDL_AudioStream* stream)
{
    if (!stream || !stream->converter)
        return ::SDL_SetError("Not a conversion stream") == 0;
    ::SDL_AudioStreamClear(stream->converter);
    // The counters must start over together with the converter, or a leftover padding_end would
    // make later reads drop new data.
    stream->frames_in = stream->frames_out = stream->flushed_end = stream->padding_end = 0;
    return true;
}

void SDL_DestroyAudioStream(SDL_AudioStream* stream)
{
    if (!stream)
        return;
    if (stream->converter)
        ::SDL_FreeAudioStream(stream->converter);
    if (stream->device != 0)
        ::SDL_CloseAudioDevice(stream->device); // waits for a running callback
    // Deleted only after the device is closed, as the device callback uses this object.
    delete stream;
}

SDL_IOStream* SDL_IOFromConstMem(const void* memory, std::size_t size)
{
    // SDL2 takes the size as an int, so a block above 2147483647 bytes would arrive as a negative
    // size.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        ::SDL_SetError("Memory block too large");
        return nullptr;
    }
    // The stream reads from the caller's memory without copying it, so the block has to outlive
    // the stream.
    return reinterpret_cast<SDL_IOStream*>(::SDL_RWFromConstMem(memory, static_cast<int>(size)));
}

bool SDL_LoadWAV_IO(SDL_IOStream* source, bool closeio, SDL_AudioSpec* spec, Uint8** buffer, Uint32* length)
{
    if (!spec || !buffer || !length) {
        // With closeio set the stream is the callee's to close, so it is closed on this early exit
        // too. Otherwise SDL2 does it in the load below, also when the load fails.
        if (source && closeio)
            ::SDL_RWclose(reinterpret_cast<::SDL_RWops*>(source));
        return ::SDL_SetError("Missing WAV output") == 0;
    }
    ::SDL_AudioSpec native{};
    if (!::SDL_LoadWAV_RW(reinterpret_cast<::SDL_RWops*>(source), closeio ? 1 : 0, &native, buffer, length))
        return false;
    spec->format = native.format;
    spec->channels = native.channels;
    spec->freq = native.freq;
    return true;
}

namespace test {

SDL_JoystickID attach_virtual_gamepad()
{
    // SDL drops pad input while no window of the program has focus, and a headless window
    // never gets it.
    ::SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Six axes, fifteen buttons and no hats. The result is a device index, which is needed to open
    // the pad; the caller gets the lasting id instead, or 0 on failure.
    const int index = ::SDL_JoystickAttachVirtual(::SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    if (index < 0)
        return 0;
    ::SDL_Joystick* joystick = ::SDL_JoystickOpen(index);
    if (!joystick) {
        ::SDL_JoystickDetachVirtual(index);
        return 0;
    }
    const SDL_JoystickID id = sdl3_id(::SDL_JoystickInstanceID(joystick));
    std::lock_guard lock(test_mutex);
    // The joystick stays open from here on, because setting axes and buttons needs the open
    // handle.
    virtual_pads[id] = joystick;
    return id;
}

// Forgets, closes and detaches the pad. The result is false for an id that was not attached here,
// and also when the device has already left SDL2's list, in which case the joystick is still
// closed.
bool detach_virtual_gamepad(SDL_JoystickID id)
{
    ::SDL_Joystick* joystick = nullptr;
    {
        std::lock_guard lock(test_mutex);
        const auto found = virtual_pads.find(id);
        if (found == virtual_pads.end())
            return false;
        joystick = found->second;
        // Taken out of the map before it is closed, so a later set call finds no pad instead of a
        // closed handle.
        virtual_pads.erase(found);
    }
    // SDL2 detaches by index, and other devices may have come or gone since attaching, so the
    // index is looked up now.
    const int index = joystick_device_index(id);
    ::SDL_JoystickClose(joystick);
    return index >= 0 && ::SDL_JoystickDetachVirtual(index) == 0;
}

namespace {
::SDL_Joystick* virtual_pad(SDL_JoystickID id)
{
    std::lock_guard lock(test_mutex);
    const auto found = virtual_pads.find(id);
    return found == virtual_pads.end() ? nullptr : found->second;
}
} // namespace

bool set_virtual_gamepad_axis(SDL_JoystickID id, SDL_GamepadAxis axis, Sint16 value)
{
    ::SDL_Joystick* joystick = virtual_pad(id);
    // An unknown id gives false before SDL2 is called. The SDL3 axis number is used directly as
    // the virtual pad's axis index, as the button number is below.
    return joystick && ::SDL_JoystickSetVirtualAxis(joystick, static_cast<int>(axis), value) == 0;
}

bool set_virtual_gamepad_button(SDL_JoystickID id, SDL_GamepadButton button, bool down)
{
    ::SDL_Joystick* joystick = virtual_pad(id);
    return joystick &&
           ::SDL_JoystickSetVirtualButton(joystick, static_cast<int>(button), down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

void set_sensors(std::vector<Sensor> sensors)
{
    std::lock_guard lock(test_mutex);
    // Replaces the whole list. Handles are positions, so one opened earlier now refers to whatever
    // stands at its place in the new list. An empty list brings the real sensors back.
    test_sensors = std::move(sensors);
}

// Plays one block on the calling thread the way the device would, callback included. Taking the
// device lock keeps the real callback out, as both use the same block fields and pending bytes.
void fill_device_block(SDL_AudioStream* stream, Uint8* block, int length)
{
    if (!stream || stream->device == 0 || !block || length <= 0)
        return;
    ::SDL_LockAudioDevice(stream->device);
    play_device_block(stream, block, length);
    ::SDL_UnlockAudioDevice(stream->device);
}

std::vector<Uint8> take_pending_audio(SDL_AudioStream* stream)
{
    std::vector<Uint8> bytes;
    if (!stream || stream->device == 0)
        return bytes;
    ::SDL_LockAudioDevice(stream->device);
    // The swap hands over all waiting bytes and leaves pending empty in one step under the lock,
    // so none are both returned here and played.
    bytes.swap(stream->pending);
    ::SDL_UnlockAudioDevice(stream->device);
    return bytes;
}

} // namespace test

} // namespace sdl3
