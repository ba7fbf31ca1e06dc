#pragma once

// The one sample format description shared by the device, the converters, the WAV loader and
// the MP3 decoder. Buffers are interleaved: with c channels, sample c * i + j is channel j of
// frame i.

#include <cstdint>
#include <vector>

#include "osi/sdl3.hpp"

namespace osi {

enum class AudioFormat : std::int32_t {
    F32 = 0, // 32-bit float samples
};

// Every format plays as little-endian 32-bit float.
constexpr sdl3::SDL_AudioFormat to_sdl_format(AudioFormat) { return sdl3::SDL_AUDIO_F32; }

struct AudioSpec {
    std::int32_t frequency = 44100;
    std::int32_t channels = 2;
    AudioFormat format = AudioFormat::F32;
};

// Decoded sound: interleaved samples in the format it was asked for.
struct AudioBuffer {
    std::vector<float> samples;
    std::int32_t frequency = 0;
    std::int32_t channels = 0;
    AudioFormat format = AudioFormat::F32;

    std::size_t frame_count() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

} // namespace osi
