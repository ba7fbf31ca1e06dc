#pragma once

// Streams an MP3 file: decoded a block at a time as the mix asks, at the mix's rate and channel
// count (the decoder is opened on the first render and again when they change), so memory
// stays at one decoder's scratch and converter backlog however long the sound is.

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/sound_source.hpp"
#include "osi/audio/mp3_decoder.hpp"

namespace audio {

class Mp3Source : public SoundSource {
public:
    Mp3Source(std::string name, std::shared_ptr<const std::vector<std::uint8_t>> bytes, bool looping = false);
    ~Mp3Source() noexcept(false) override;

    bool looping() const noexcept { return looping_; }
    void set_looping(bool looping) noexcept { looping_ = looping; }
    // True at the end of a sound that does not loop, and for bytes that are no MP3 stream.
    bool finished() const noexcept { return ended_ || stopped(); }

protected:
    void render_sound(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels) override;
    void restart() override;

private:
    bool ready_for(unsigned rate, unsigned channels);

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    osi::MP3Decoder decoder_;
    unsigned rate_ = 0;
    unsigned channels_ = 0;
    bool looping_;
    bool ended_ = false;
};

} // namespace audio
