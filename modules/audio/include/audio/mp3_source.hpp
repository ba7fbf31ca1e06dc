#pragma once

// Streams an MP3 file: decoded a block at a time as the mix asks, at the mix's rate and channel
// count (the decoder is opened on the first render and again when they change), so memory
// stays at one decoder's scratch and converter backlog however long the sound is. A looping
// sound of at most detail::LoopCopy::limit_frames frames at the mix's format is decoded once and
// then looped from memory.
//
// Bytes that hold no MP3 stream, a stream without one frame that decodes, or a stream that does
// not convert to the mix's format: the source says so once ("[audio] ...", with its file's name
// and the reason) and stays silent and finished. Playing it again does not retry; a mix of
// another format does, once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/detail/loop_copy.hpp"
#include "audio/sound_source.hpp"
#include "osi/audio/mp3_decoder.hpp"

namespace audio {

class Mp3Source : public SoundSource {
public:
    // The file name says where the bytes came from in messages; the item name stands for it
    // when empty.
    Mp3Source(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> bytes, bool looping = false,
              std::string file_name = {});
    ~Mp3Source() noexcept(false) override;

    bool looping() const noexcept { return looping_; }
    void set_looping(bool looping) noexcept { looping_ = looping; }
    // True at the end of a sound that does not loop, and for a stream that cannot play.
    bool finished() const noexcept { return ended_ || failed_ || stopped(); }
    // The stream could not be opened or decoded at the last mix format (said on the error stream).
    bool failed() const noexcept { return failed_; }
    // A short loop plays from its kept copy: the stream is no longer decoded.
    bool plays_from_memory() const noexcept { return copy_.playing(); }

protected:
    void render_sound(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels) override;
    void restart() override;

private:
    bool ready_for(unsigned rate, unsigned channels);
    bool open_decoder();
    std::size_t stream(float* out, std::size_t frames);
    void begin_pass();
    void fail(const std::string& reason);

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::string file_name_;
    osi::MP3Decoder decoder_;
    detail::LoopCopy copy_;
    unsigned rate_ = 0;
    unsigned channels_ = 0;
    // Frames the stream yielded since its first frame; none at its end means nothing decodes.
    std::size_t pass_frames_ = 0;
    bool looping_;
    bool ended_ = false;
    bool failed_ = false;
};

} // namespace audio
