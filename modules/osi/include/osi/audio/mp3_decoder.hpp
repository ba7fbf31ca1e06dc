#pragma once

// Decodes an MP3 file held in memory into float frames on demand, converting them when the
// requested rate or channel count differs from the stream's. Decoding is gapless: the encoder's
// delay and padding, when the file records them, are not returned.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "osi/audio/audio_converter.hpp"

struct mpg123_handle_struct;

namespace osi {

class MP3Decoder {
public:
    // The most samples one MP3 frame holds: 1152 per channel, two channels.
    static constexpr std::size_t frame_samples = 2304;

    MP3Decoder() = default;
    MP3Decoder(const MP3Decoder&) = delete;
    MP3Decoder& operator=(const MP3Decoder&) = delete;
    ~MP3Decoder();

    // The bytes must outlive the decoder. False (and closed) when they hold no MP3 stream.
    bool open(const std::vector<std::uint8_t>& data, std::int32_t frequency, std::uint8_t channels);
    // Frames written to out (frames * the requested channels floats at most); 0 at the end.
    std::size_t read(float* out, std::size_t frames);
    void rewind();
    void close();

    bool is_open() const noexcept { return open_; }
    std::int32_t source_frequency() const noexcept { return source_frequency_; }
    std::uint8_t source_channels() const noexcept { return source_channels_; }
    bool converts() const noexcept { return converter_.is_created(); }

    // The position of the memory reader; public for the reader's callbacks.
    struct Reader {
        const std::vector<std::uint8_t>* data = nullptr;
        std::size_t position = 0;
    };

private:
    // Samples of the source format, at most `samples`; 0 at the end of the stream.
    std::size_t decode(float* out, std::size_t samples);
    std::size_t read_converted(float* out, std::size_t frames);

    mpg123_handle_struct* decoder_ = nullptr;
    const std::vector<std::uint8_t>* data_ = nullptr;
    std::int32_t frequency_ = 0;
    std::uint8_t channels_ = 0;
    std::int32_t source_frequency_ = 0;
    std::uint8_t source_channels_ = 0;
    AudioConverter converter_;
    std::vector<float> scratch_;
    Reader reader_;
    // The stream's last frame was decoded and the converter flushed.
    bool drained_ = false;
    bool open_ = false;
};

} // namespace osi
