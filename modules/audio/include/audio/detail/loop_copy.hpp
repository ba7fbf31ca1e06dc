#pragma once

// The whole of a short looping stream at the mix's format, kept from its first pass so that the
// loop plays from memory instead of decoding the stream again every few frames. A pass longer
// than `limit_frames` is not kept: such a stream comes back to its start at most once in that
// many frames, so its rewinds cost little beside its decoding.

#include <cstddef>
#include <vector>

namespace audio::detail {

class LoopCopy {
public:
    // 0.19 s at 44.1 kHz; 64 KiB of stereo floats.
    static constexpr std::size_t limit_frames = 8192;

    // A pass starts at the stream's first frame: what it yields is kept, unless the stream is
    // known to be too long already.
    void begin_pass(unsigned channels);
    // The next frames of the pass, interleaved.
    void record(const float* samples, std::size_t frames);
    // The pass reached the stream's end: true when all of it was kept, and the copy plays from now
    // on, from its first frame.
    bool end_pass();
    // Forgets the copy and what was learnt of the stream's length (the mix format changed).
    void reset();

    bool playing() const noexcept { return state_ == State::PLAYING; }
    std::size_t frames() const noexcept { return channels_ > 0 ? samples_.size() / channels_ : 0; }
    // Frames written into out from the copy: all of them when looping, else up to its end.
    std::size_t play(float* out, std::size_t frames, bool looping);
    void rewind() noexcept { position_ = 0; }

private:
    enum class State { UNKNOWN, RECORDING, TOO_LONG, PLAYING };

    void drop();

    std::vector<float> samples_;
    unsigned channels_ = 0;
    std::size_t position_ = 0; // next frame to play
    State state_ = State::UNKNOWN;
};

} // namespace audio::detail
