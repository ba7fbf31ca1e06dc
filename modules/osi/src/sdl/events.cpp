// The event queue: window and quit events map one to one; input records SDL2 cannot carry travel
// as user events.

#include "sdl/detail.hpp"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sdl3 {

namespace {

// Moves events between the SDL3 records and SDL2's queue, in both directions. SDL_PushEvent turns
// a record into a native event where SDL2 has room for it; otherwise push_carried stores the
// record in carried_records under a code and queues a user event holding just that code.
// SDL_PollEvent reverses this, with take_carried swapping the code for its record and dropping the
// map entry. carried_mutex guards the map and the code counter. The assertion keeps the raw copy
// made in SDL_PollEvent within native.bytes.
static_assert(sizeof(::SDL_Event) <= sizeof(SDL_Event::Native::bytes));

Uint32 window_event_type(Uint8 event)
{
    switch (event) {
    case SDL_WINDOWEVENT_SHOWN:
        return SDL_EVENT_WINDOW_SHOWN;
    case SDL_WINDOWEVENT_HIDDEN:
        return SDL_EVENT_WINDOW_HIDDEN;
    case SDL_WINDOWEVENT_EXPOSED:
        return SDL_EVENT_WINDOW_EXPOSED;
    case SDL_WINDOWEVENT_MOVED:
        return SDL_EVENT_WINDOW_MOVED;
    case SDL_WINDOWEVENT_RESIZED:
        return SDL_EVENT_WINDOW_RESIZED;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        return SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
    case SDL_WINDOWEVENT_MINIMIZED:
        return SDL_EVENT_WINDOW_MINIMIZED;
    case SDL_WINDOWEVENT_MAXIMIZED:
        return SDL_EVENT_WINDOW_MAXIMIZED;
    case SDL_WINDOWEVENT_RESTORED:
        return SDL_EVENT_WINDOW_RESTORED;
    case SDL_WINDOWEVENT_ENTER:
        return SDL_EVENT_WINDOW_MOUSE_ENTER;
    case SDL_WINDOWEVENT_LEAVE:
        return SDL_EVENT_WINDOW_MOUSE_LEAVE;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        return SDL_EVENT_WINDOW_FOCUS_GAINED;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        return SDL_EVENT_WINDOW_FOCUS_LOST;
    case SDL_WINDOWEVENT_CLOSE:
        return SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    case SDL_WINDOWEVENT_HIT_TEST:
        return SDL_EVENT_WINDOW_HIT_TEST;
    case SDL_WINDOWEVENT_ICCPROF_CHANGED:
        return SDL_EVENT_WINDOW_ICCPROF_CHANGED;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        return SDL_EVENT_WINDOW_DISPLAY_CHANGED;
    default:
        return SDL_EVENT_FIRST; // no SDL3 counterpart (take-focus): dropped
    }
}

// Inverts window_event_type by trying each SDL2 window event in turn, so a case added there works
// here too as long as it lies between the two loop bounds. SDL_EVENT_WINDOW_MOVED, for instance,
// is found when the loop reaches SDL_WINDOWEVENT_MOVED.
int native_window_event(Uint32 type)
{
    for (int event = SDL_WINDOWEVENT_SHOWN; event <= SDL_WINDOWEVENT_DISPLAY_CHANGED; ++event)
        if (window_event_type(static_cast<Uint8>(event)) == type)
            return event;
    // Event codes are not negative, so -1 tells SDL_PushEvent that the type is no window event.
    return -1;
}

// Records that SDL2 cannot carry travel as a user event whose code finds them here.
struct Carried {
    SDL_Event record;
    std::string text;
};
std::mutex carried_mutex;
std::unordered_map<Sint32, Carried> carried_records;
Sint32 next_carried_code = 1;
Uint32 carrier_type = 0;

// Registers the carrier type on first use and returns the same number from then on. A failed
// registration leaves carrier_type at 0, so the caller sees 0 and the next call tries again.
Uint32 carrier_event_type()
{
    std::lock_guard lock(carried_mutex);
    if (carrier_type == 0) {
        const Uint32 registered = ::SDL_RegisterEvents(1);
        if (registered != static_cast<Uint32>(-1))
            carrier_type = registered;
    }
    return carrier_type;
}

bool push_carried(const SDL_Event& record)
{
    const Uint32 type = carrier_event_type();
    if (type == 0) {
        ::SDL_SetError("No user event type left for input records");
        return false;
    }
    Sint32 code = 0;
    {
        // The record goes into the map before its event is queued, since another thread may poll
        // the event as soon as it is pushed. The lock ends with this block because SDL_PushEvent
        // can run event filters and watchers that come back into these functions.
        std::lock_guard lock(carried_mutex);
        code = next_carried_code++;
        Carried& carried = carried_records[code];
        carried.record = record;
        // The text pointer belongs to the caller and may be gone by the time the event is polled,
        // so the characters are copied. A null text leaves the copy empty and is polled as an
        // empty string.
        if (record.type == SDL_EVENT_TEXT_INPUT && record.text.text)
            carried.text = record.text.text;
    }
    ::SDL_Event native_event;
    std::memset(&native_event, 0, sizeof(native_event));
    native_event.type = type;
    native_event.user.code = code;
    if (::SDL_PushEvent(&native_event) == 1)
        return true;
    // SDL2 refused or filtered the event, so nobody will ever ask for this code; without the erase
    // the record would stay in the map.
    std::lock_guard lock(carried_mutex);
    carried_records.erase(code);
    return false;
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
    // The whole event is overwritten, including the timestamp SDL_PollEvent has just set: a
    // carried event shows the timestamp it was pushed with.
    event = found->second.record;
    if (event.type == SDL_EVENT_TEXT_INPUT) {
        // The stored pointer is still the pusher's, so it is replaced by one into the polling
        // thread's own copy.
        event.text.text = detail::keep_polled_text(std::move(found->second.text));
    }
    carried_records.erase(found);
}

// Decides which records SDL_PushEvent accepts besides quit and window events. Acceptance does not
// mean SDL2 knows the kind: added keyboards or canceled fingers pass here and then travel as
// carried records.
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
        return type >= SDL_EVENT_PEN_PROXIMITY_IN && type <= SDL_EVENT_PEN_AXIS;
    }
}

} // namespace

void detail::forget_carried()
{
    std::lock_guard lock(carried_mutex);
    carried_records.clear();
}

bool SDL_PollEvent(SDL_Event* event)
{
    ::SDL_Event native_event;
    if (!::SDL_PollEvent(&native_event))
        return false;
    std::memset(event, 0, sizeof(SDL_Event));
    std::memcpy(event->native.bytes, &native_event, sizeof(native_event));
    // SDL2 counts milliseconds and SDL3 nanoseconds, so 1500 becomes 1500000000. The widening must
    // come before the multiplication, as 32 bits would overflow after about 4.3 seconds.
    event->common.timestamp = static_cast<Uint64>(native_event.common.timestamp) * 1000000u;
    if (native_event.type == ::SDL_WINDOWEVENT) {
        // A window event without a counterpart still makes the call return true, with type
        // SDL_EVENT_FIRST, so polling loops must ignore that type.
        event->window.type = window_event_type(native_event.window.event);
        event->window.windowID = native_event.window.windowID;
        event->window.data1 = native_event.window.data1;
        event->window.data2 = native_event.window.data2;
    } else if (carrier_type != 0 && native_event.type == carrier_type) {
        take_carried(native_event.user.code, *event);
    } else {
        detail::translate_event(native_event, *event);
    }
    return true;
}

bool SDL_PushEvent(SDL_Event* event)
{
    ::SDL_Event native_event;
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
        // False means SDL2 would lose part of the record. The half-filled native_event is then
        // abandoned, and push_carried builds its own.
        if (!detail::to_native_event(*event, native_event))
            return push_carried(*event);
    } else {
        ::SDL_SetError("Only quit, window and input events can be pushed");
        return false;
    }
    // SDL2 answers 1 for a queued event, 0 for a filtered one and a negative number for an error;
    // the last two both become false.
    return ::SDL_PushEvent(&native_event) == 1;
}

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
    // The window is tested for null but not passed on, so stopping text input for one window stops
    // it for the others as well.
    if (!window)
        return false;
    ::SDL_StopTextInput();
    return true;
}

} // namespace sdl3
