#pragma once

// The playback settings: read when the audio system opens the device and when its processor
// is built; later changes wait for the next start.

#include <cstdint>
#include <string>

#include "com/file.hpp"
#include "osi/audio/audio_spec.hpp"

namespace audio {

class Config : public com::File {
public:
    static constexpr const char* default_name = "config";

    Config() : com::File(default_name) {}
    ~Config() noexcept(false) override;

    std::int32_t frequency() const noexcept { return frequency_; }
    std::int32_t channels() const noexcept { return channels_; }
    std::uint32_t chunk_frames() const noexcept { return chunk_frames_; }
    osi::AudioFormat format() const noexcept { return format_; }
    // Stored as given.
    void set_frequency(std::int32_t value);
    void set_channels(std::int32_t value);
    void set_chunk_frames(std::uint32_t value);
    void set_format(osi::AudioFormat value);

    com::ContextItem* clone() override { return nullptr; }

private:
    template <typename T>
    void store(T& field, T value);

    std::int32_t frequency_ = 44100;
    std::int32_t channels_ = 2;
    std::uint32_t chunk_frames_ = 512;
    osi::AudioFormat format_ = osi::AudioFormat::F32;
};

// Settings kept for positioned sources: a near distance (param 1), a roll-off factor (2), a
// panning spread (3) and a doppler factor (4), and the speed of sound in m/s.
class Source3DConfig : public com::File {
public:
    static constexpr const char* default_name = "source_3d.config";

    Source3DConfig() : com::File(default_name) {}
    ~Source3DConfig() noexcept(false) override;

    float param_1() const noexcept { return param_1_; }
    float param_2() const noexcept { return param_2_; }
    float param_3() const noexcept { return param_3_; }
    float param_4() const noexcept { return param_4_; }
    float speed_of_sound() const noexcept { return speed_of_sound_; }
    // Never below 0.
    void set_param_1(float value);
    void set_param_2(float value);
    void set_param_3(float value);
    void set_param_4(float value);
    // Never below 1.
    void set_speed_of_sound(float value);

    com::ContextItem* clone() override { return nullptr; }

private:
    void store(float& field, float value);

    float param_1_ = 0.04f;
    float param_2_ = 0.5f;
    float param_3_ = 0.5f;
    float param_4_ = 0.05f;
    float speed_of_sound_ = 343.0f;
};

} // namespace audio
