#pragma once

// Turns the bytes of a WAV or MP3 file into float samples in the requested format, all at once.
// Rates outside 8,000-192,000 Hz and results past 256 MiB are refused (a longer sound is
// streamed instead, see audio::Mp3Source).

#include <cstdint>
#include <vector>

#include "osi/audio/audio_spec.hpp"

namespace osi {

struct AudioLoader {
    static AudioBuffer load_wav(const std::vector<std::uint8_t>& bytes, std::int32_t frequency, std::int32_t channels,
                                AudioFormat format);
    // The whole MP3 decoded (and converted when its format differs). Bytes that are no MP3
    // stream fail the first check, a sound longer than the bound the second.
    static AudioBuffer load_mp3(const std::vector<std::uint8_t>& bytes, std::int32_t frequency, std::int32_t channels,
                                AudioFormat format);
};

} // namespace osi
