/*
 * Keeps the samples of one pass through a short loop so that later passes can play from memory. A
 * pass is recorded between begin_pass and end_pass, which switches to playing. A pass that exceeds
 * the frame limit is given up, and begin_pass then does nothing until reset clears that verdict.
 */
#include "audio/detail/loop_copy.hpp"

#include "detail/looped_copy.hpp"

namespace audio::detail {

void LoopCopy::begin_pass(unsigned channels)
{
    if (state_ == State::TOO_LONG)
        return;
    samples_.clear();
    // Taken once, before the mix needs it: the pass records without growing the copy.
    samples_.reserve(limit_frames * channels);
    channels_ = channels;
    position_ = 0;
    state_ = State::RECORDING;
}

void LoopCopy::record(const float* samples, std::size_t frames)
{
    if (state_ != State::RECORDING)
        return;
    if (this->frames() + frames > limit_frames) {
        drop();
        state_ = State::TOO_LONG;
        return;
    }
    samples_.insert(samples_.end(), samples, samples + frames * channels_);
}

bool LoopCopy::end_pass()
{
    if (state_ != State::RECORDING)
        return false;
    if (samples_.empty()) {
        drop();
        state_ = State::UNKNOWN;
        return false;
    }
    state_ = State::PLAYING;
    position_ = 0;
    return true;
}

void LoopCopy::reset()
{
    drop();
    state_ = State::UNKNOWN;
}

std::size_t LoopCopy::play(float* out, std::size_t frames, bool looping)
{
    return copy_looped(samples_.data(), this->frames(), channels_, position_, out, frames, looping);
}

void LoopCopy::drop()
{
    // Swapping with an empty vector gives the memory back, which clear would not.
    std::vector<float>().swap(samples_);
    position_ = 0;
}

} // namespace audio::detail
