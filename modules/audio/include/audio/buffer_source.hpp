#pragma once

// Plays a decoded sound once or in a loop; silent after its end. A sound of another rate is
// stepped through at its own rate; its channels are spread over the mix's (channel j takes
// the sound's channel j modulo its count), except into a mono mix, which takes the average of
// all of them. Each source has its own gain (0 to 1) and stereo pan (-1 left to 1 right, the
// other side attenuated linearly), can be paused (silent, holding its place) and stopped
// (silent until played again from the start). Scripts reach "play", "stop", "pause",
// "resume", "set_gain" and "set_pan".

#include <memory>
#include <string>

#include "audio/mixer.hpp"
#include "osi/audio/audio_spec.hpp"

namespace audio {

class BufferSource : public SourceNode {
public:
    BufferSource(std::string name, std::shared_ptr<const osi::AudioBuffer> buffer, bool looping = false);
    ~BufferSource() noexcept(false) override;

    void render(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels) override;

    bool looping() const noexcept { return looping_; }
    void set_looping(bool looping) noexcept { looping_ = looping; }
    // Frames of the sound played so far (fractional when stepping at another rate).
    double position() const noexcept { return position_; }
    void rewind() noexcept { position_ = 0.0; }
    bool finished() const;

    // From the start, unpaused.
    void play() noexcept;
    void stop() noexcept { stopped_ = true; }
    void pause() noexcept { paused_ = true; }
    void resume() noexcept { paused_ = false; }
    bool stopped() const noexcept { return stopped_; }
    bool paused() const noexcept { return paused_; }
    void set_gain(float gain) noexcept;
    float gain() const noexcept { return gain_; }
    void set_pan(float pan) noexcept;
    float pan() const noexcept { return pan_; }

    void register_functions() override;

private:
    float sample(std::size_t frame, unsigned channel, unsigned mix_channels) const;
    void render_sound(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels);
    void apply_gain_and_pan(std::span<float> buffer, unsigned frames, unsigned channels) const;
    void copy_frames(std::span<float> buffer, unsigned frames, unsigned channels, std::size_t length);

    std::shared_ptr<const osi::AudioBuffer> buffer_;
    bool looping_;
    double position_ = 0.0;
    float gain_ = 1.0f;
    float pan_ = 0.0f;
    bool paused_ = false;
    bool stopped_ = false;
};

} // namespace audio
