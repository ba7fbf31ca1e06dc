#pragma once

// Turns the bytes of a WAV file into float samples in the requested format, all at once.

#include <cstdint>
#include <vector>

#include "osi/audio/audio_spec.hpp"

namespace osi {

struct AudioLoader {
    static AudioBuffer load_wav(const std::vector<std::uint8_t>& bytes, std::int32_t frequency, std::int32_t channels,
                                AudioFormat format);
};

} // namespace osi
