#pragma once

#include <algorithm>
#include <cstddef>

namespace audio::detail {

// Copies frames of an interleaved sound of `length` frames into out, from frame `at` on, in runs
// as long as the sound allows; when looping it starts over at its end, else it stops there.
// Returns the frames written; `at` moves along (a position at or past the end wraps first).
inline std::size_t copy_looped(const float* sound, std::size_t length, unsigned channels, std::size_t& at, float* out,
                               std::size_t frames, bool looping)
{
    std::size_t written = 0;
    while (written < frames) {
        if (at >= length) {
            if (!looping || length == 0)
                break;
            at %= length;
        }
        const std::size_t run = std::min(frames - written, length - at);
        std::copy_n(sound + at * channels, run * channels, out + written * channels);
        written += run;
        at += run;
    }
    return written;
}

} // namespace audio::detail
