/*
 * Renders a sound held in memory from a playback position that may fall between two frames. Each
 * block goes one of three ways: silence when there is nothing to play, a straight copy when rate
 * and layout agree, or linear interpolation with channel mapping. The two playing ways read and
 * advance the same position, so a sound can pass from one to the other between blocks.
 */
#include "audio/buffer_source.hpp"

#include <algorithm>
#include <cmath>

#include "detail/looped_copy.hpp"

namespace audio {

BufferSource::BufferSource(std::string name, std::shared_ptr<const osi::AudioBuffer> buffer, bool looping)
    : SoundSource(std::move(name)), buffer_(std::move(buffer)), looping_(looping)
{
}

BufferSource::~BufferSource() noexcept(false) = default;

bool BufferSource::finished() const
{
    // For a looping sound the position does not count: only a stop or a missing buffer finishes
    // it.
    return stopped() || !buffer_ || (!looping_ && position_ >= static_cast<double>(buffer_->frame_count()));
}

float BufferSource::sample(std::size_t frame, unsigned channel, unsigned mix_channels) const
{
    const auto sound_channels = static_cast<std::size_t>(buffer_->channels);
    const float* at = buffer_->samples.data() + frame * sound_channels;
    // A mono mix hears every channel of the sound, not only the first.
    if (mix_channels == 1 && sound_channels > 1) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < sound_channels; ++c)
            sum += at[c];
        return sum / static_cast<float>(sound_channels);
    }
    // Channels wrap around: a stereo sound in a four-channel mix is heard as 0, 1, 0, 1, and a
    // mono sound feeds every channel.
    return at[channel % sound_channels];
}

// Same rate and layout from a whole frame: runs of frames are copied as they stand.
void BufferSource::copy_frames(std::span<float> buffer, unsigned frames, unsigned channels, std::size_t length)
{
    auto at = static_cast<std::size_t>(position_);
    const std::size_t written =
        detail::copy_looped(buffer_->samples.data(), length, channels, at, buffer.data(), frames, looping_);
    // A sound that ends inside the block leaves the rest unwritten, so that part is silenced here.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(written * channels),
              buffer.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(frames) * channels), 0.0f);
    position_ = static_cast<double>(at);
}

void BufferSource::render_sound(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels)
{
    const std::size_t samples = static_cast<std::size_t>(frames) * channels;
    const std::size_t length = buffer_ && buffer_->channels > 0 ? buffer_->frame_count() : 0;
    if (length == 0 || rate == 0 || buffer_->frequency <= 0) {
        std::fill_n(buffer.begin(), samples, 0.0f);
        return;
    }
    // A 22050 Hz sound in a 44100 Hz mix advances 0.5 frames per output frame.
    const double step = static_cast<double>(buffer_->frequency) / static_cast<double>(rate);
    // The position must be whole as well, because copy_frames truncates it and would lose the
    // fraction.
    if (step == 1.0 && static_cast<unsigned>(buffer_->channels) == channels && position_ == std::floor(position_)) {
        copy_frames(buffer, frames, channels, length);
        return;
    }
    const auto end = static_cast<double>(length);
    for (unsigned i = 0; i < frames; ++i) {
        // The overshoot is kept: position 100.5 in a loop of 100 frames goes on at 0.5, so the
        // loop does not drift.
        if (position_ >= end && looping_)
            position_ = std::fmod(position_, end);
        float* frame_out = buffer.data() + static_cast<std::size_t>(i) * channels;
        if (position_ >= end) {
            std::fill_n(frame_out, channels, 0.0f);
            continue;
        }
        const auto i0 = static_cast<std::size_t>(position_);
        // The frame after the last is the first when looping, silence otherwise.
        const std::size_t i1 = i0 + 1 < length ? i0 + 1 : (looping_ ? 0 : i0);
        const auto f = static_cast<float>(position_ - static_cast<double>(i0));
        for (unsigned j = 0; j < channels; ++j) {
            const float a = sample(i0, j, channels);
            // In a loop of one frame i1 equals i0 too, but there the frame repeats instead of
            // fading to silence.
            const float b = i1 == i0 && !looping_ ? 0.0f : sample(i1, j, channels);
            frame_out[j] = f == 0.0f ? a : a * (1.0f - f) + b * f;
        }
        position_ += step;
    }
}

} // namespace audio
