#pragma once

// What every playing sound has beside its samples: its own gain (0 to 1) and stereo pan (-1
// left to 1 right, the other side attenuated linearly), a pause (silent, holding its place)
// and a stop (silent until played again from the start). Scripts reach "play", "stop",
// "pause", "resume", "set_gain" and "set_pan".

#include <span>
#include <string>

#include "audio/mixer.hpp"

namespace audio {

class SoundSource : public SourceNode {
public:
    explicit SoundSource(std::string name);
    ~SoundSource() noexcept(false) override;

    void render(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels) final;

    // From the start, unpaused.
    void play();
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

protected:
    // The sound's next frames at full gain, every sample written.
    virtual void render_sound(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels) = 0;
    // Back to the first frame.
    virtual void restart() = 0;

private:
    void apply_gain_and_pan(std::span<float> buffer, unsigned frames, unsigned channels) const;

    float gain_ = 1.0f;
    float pan_ = 0.0f;
    bool paused_ = false;
    bool stopped_ = false;
};

} // namespace audio
