#pragma once

// The default playback device as a stream of float samples. The callback runs on SDL's audio
// thread whenever the device wants more and answers through put_stream_data; everything else
// runs on the main thread. Once close returns no callback runs any more.

#include <cstdint>

#include "osi/audio/audio_spec.hpp"
#include "osi/sdl3.hpp"

namespace osi {

class AudioDevice {
public:
    using Callback = sdl3::SDL_AudioStreamCallback;

    AudioDevice() = default;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;
    ~AudioDevice();

    // Opens paused; resume starts the callbacks.
    void open(const AudioSpec& desired, Callback callback, void* userdata);
    void close();
    void pause();
    void resume();
    // Called from inside the callback.
    void put_stream_data(const void* bytes, int length);

    bool is_open() const noexcept { return stream_ != nullptr; }
    std::int32_t frequency() const noexcept { return frequency_; }
    std::int32_t channels() const noexcept { return channels_; }
    sdl3::SDL_AudioStream* stream() const noexcept { return stream_; }

private:
    sdl3::SDL_AudioStream* stream_ = nullptr;
    std::int32_t frequency_ = 0;
    std::int32_t channels_ = 0;
};

} // namespace osi
