// Read streams over files and memory blocks.

#include "sdl/detail.hpp"

#include <limits>

namespace sdl3 {

// Presents SDL2's SDL_RWops as SDL_IOStream by casting the pointer, so a stream has no wrapper or
// state of its own and must be ended with SDL_CloseIO.
SDL_IOStream* SDL_IOFromFile(const char* file, const char* mode)
{
    return reinterpret_cast<SDL_IOStream*>(::SDL_RWFromFile(file, mode));
}

Sint64 SDL_GetIOSize(SDL_IOStream* stream) { return ::SDL_RWsize(reinterpret_cast<::SDL_RWops*>(stream)); }

std::size_t SDL_ReadIO(SDL_IOStream* stream, void* ptr, std::size_t size)
{
    // With an element size of 1 the returned count is in bytes, so a short read reports exactly
    // what arrived.
    return ::SDL_RWread(reinterpret_cast<::SDL_RWops*>(stream), ptr, 1, size);
}

bool SDL_CloseIO(SDL_IOStream* stream) { return ::SDL_RWclose(reinterpret_cast<::SDL_RWops*>(stream)) == 0; }

SDL_IOStream* SDL_IOFromConstMem(const void* memory, std::size_t size)
{
    // SDL2 takes the size as an int; a larger one would turn negative or be cut short. The block
    // is not copied and must outlive the stream.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        ::SDL_SetError("Memory block too large");
        return nullptr;
    }
    return reinterpret_cast<SDL_IOStream*>(::SDL_RWFromConstMem(memory, static_cast<int>(size)));
}

} // namespace sdl3
