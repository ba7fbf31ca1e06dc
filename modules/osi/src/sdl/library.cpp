// The library's start and end, its error text, clock and memory.

#include "sdl/detail.hpp"

namespace sdl3 {

bool SDL_Init(SDL_InitFlags flags) { return ::SDL_Init(flags) == 0; }
void SDL_Quit()
{
    detail::forget_virtual_pads();
    ::SDL_Quit();
    detail::forget_carried();
}
void SDL_QuitSubSystem(SDL_InitFlags flags) { ::SDL_QuitSubSystem(flags); }
const char* SDL_GetError() { return ::SDL_GetError(); }

void SDL_Delay(Uint32 ms) { ::SDL_Delay(ms); }
Uint64 SDL_GetTicks() { return ::SDL_GetTicks64(); }

void SDL_free(void* memory) { ::SDL_free(memory); }

} // namespace sdl3
