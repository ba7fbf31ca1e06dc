#pragma once

// Plays a decoded sound once or in a loop; silent after its end. A sound of another rate is
// stepped through at its own rate; its channels are spread over the mix's (channel j takes
// the sound's channel j modulo its count), except into a mono mix, which takes the average of
// all of them.

#include <memory>
#include <string>

#include "audio/sound_source.hpp"
#include "osi/audio/audio_spec.hpp"

namespace audio {

class BufferSource : public SoundSource {
public:
    BufferSource(std::string name, std::shared_ptr<const osi::AudioBuffer> buffer, bool looping = false);
    ~BufferSource() noexcept(false) override;

    bool looping() const noexcept { return looping_; }
    void set_looping(bool looping) noexcept { looping_ = looping; }
    // Frames of the sound played so far (fractional when stepping at another rate).
    double position() const noexcept { return position_; }
    void rewind() noexcept { position_ = 0.0; }
    bool finished() const;

protected:
    void render_sound(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels) override;
    void restart() override { rewind(); }

private:
    float sample(std::size_t frame, unsigned channel, unsigned mix_channels) const;
    void copy_frames(std::span<float> buffer, unsigned frames, unsigned channels, std::size_t length);

    std::shared_ptr<const osi::AudioBuffer> buffer_;
    bool looping_;
    double position_ = 0.0;
};

} // namespace audio
