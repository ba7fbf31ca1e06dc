#pragma once

// Converts sample data between formats, channel counts and rates; data put in comes out
// converted once enough of it has arrived, all of it after flush.

#include <cstdint>

#include "osi/audio/audio_spec.hpp"
#include "osi/sdl3.hpp"

namespace osi {

class AudioConverter {
public:
    AudioConverter() = default;
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;
    ~AudioConverter();

    void create(AudioFormat source_format, std::uint8_t source_channels, std::int32_t source_frequency,
                AudioFormat destination_format, std::uint8_t destination_channels, std::int32_t destination_frequency);
    void destroy();
    void put(const void* bytes, int length);
    // Bytes written, at most length.
    std::int32_t get(void* bytes, int length);
    // Bytes ready to be read.
    std::int32_t available();
    void flush();
    void clear();

    bool is_created() const noexcept { return stream_ != nullptr; }

private:
    sdl3::SDL_AudioStream* stream_ = nullptr;
};

} // namespace osi
