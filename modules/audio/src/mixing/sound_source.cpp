/*
 * Gates and shapes what a concrete source renders. While it is paused or stopped, the block is
 * silence and render_sound is not called; otherwise the rendered block is scaled by gain and pan.
 * The same controls are registered as named functions for callers that go through reflection.
 */
#include "audio/sound_source.hpp"

#include <algorithm>
#include <cmath>

#include "com/reflection/bind.hpp"

namespace audio {

SoundSource::SoundSource(std::string name) : SourceNode(std::move(name)) {}

SoundSource::~SoundSource() noexcept(false) = default;

void SoundSource::play()
{
    // The concrete source goes back to its start before the flags let it be rendered again.
    restart();
    stopped_ = false;
    paused_ = false;
}

// Comparisons with NaN are false, so the clamp alone would let it through and into every sample.
void SoundSource::set_gain(float gain) noexcept { gain_ = std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f); }

void SoundSource::set_pan(float pan) noexcept { pan_ = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f); }

void SoundSource::register_functions()
{
    SourceNode::register_functions();
    namespace R = com::Reflection;
    register_function(R::bind("play", [this]() { play(); }));
    register_function(R::bind("stop", [this]() { stop(); }));
    register_function(R::bind("pause", [this]() { pause(); }));
    register_function(R::bind("resume", [this]() { resume(); }));
    register_function(R::bind("set_gain", [this](float gain) { set_gain(gain); }));
    register_function(R::bind("set_pan", [this](float pan) { set_pan(pan); }));
}

void SoundSource::render(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels)
{
    if (paused_ || stopped_) {
        std::fill_n(buffer.begin(), static_cast<std::size_t>(frames) * channels, 0.0f);
        return;
    }
    render_sound(buffer, frames, rate, channels);
    apply_gain_and_pan(buffer, frames, channels);
}

// The pan weighs the first two channels: the side it leans away from is attenuated linearly.
void SoundSource::apply_gain_and_pan(std::span<float> buffer, unsigned frames, unsigned channels) const
{
    if (gain_ == 1.0f && (pan_ == 0.0f || channels < 2))
        return;
    // At gain 1 and pan 0.5 the left is halved and the right stays at 1; neither side is ever
    // raised above the gain.
    const float left = gain_ * std::min(1.0f, 1.0f - pan_);
    const float right = gain_ * std::min(1.0f, 1.0f + pan_);
    for (std::size_t i = 0; i < frames; ++i) {
        float* frame = buffer.data() + i * channels;
        for (unsigned j = 0; j < channels; ++j)
            frame[j] *= channels < 2 ? gain_ : j == 0 ? left : j == 1 ? right : gain_;
    }
}

} // namespace audio
