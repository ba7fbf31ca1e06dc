// What the files of the SDL2 adapter share; nothing outside them sees SDL2.
#pragma once

#include "osi/sdl3.hpp"

#include <string>

#include <SDL2/SDL.h>

namespace sdl3::detail {

// SDL3 never gives a device the id 0; SDL2 starts counting there.
inline SDL_JoystickID sdl3_id(Sint32 sdl2_id) { return static_cast<SDL_JoystickID>(sdl2_id) + 1u; }
inline Sint32 sdl2_id(Uint32 sdl3_id) { return static_cast<Sint32>(sdl3_id - 1u); }

// The device index SDL2 gives a joystick instance id, or -1.
int joystick_device_index(SDL_JoystickID id);

// Keeps the text of a polled text event until the next poll on this thread.
const char* keep_polled_text(std::string text);

// Fills the SDL3 record of an SDL2 event that is neither a window event nor a carrier.
void translate_event(const ::SDL_Event& from, SDL_Event& to);
// The SDL2 form of an input record; false when SDL2 cannot carry the record unchanged.
bool to_native_event(const SDL_Event& from, ::SDL_Event& to);

// Drop what the library's end leaves behind: records still carried, pads SDL closes itself.
void forget_carried();
void forget_virtual_pads();

} // namespace sdl3::detail
