// WAV files, decoded by SDL2 into the caller's spec.

#include "sdl/detail.hpp"

namespace sdl3 {

// Has SDL2 decode a WAV stream into a buffer it allocates, then copies format, channels and rate
// into the caller's spec, which stays untouched on failure.
bool SDL_LoadWAV_IO(SDL_IOStream* source, bool closeio, SDL_AudioSpec* spec, Uint8** buffer, Uint32* length)
{
    if (!spec || !buffer || !length) {
        // Returning before SDL2 sees the stream would otherwise leave it open despite closeio.
        if (source && closeio)
            ::SDL_RWclose(reinterpret_cast<::SDL_RWops*>(source));
        // SDL_SetError returns -1, so the comparison yields false.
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

} // namespace sdl3
