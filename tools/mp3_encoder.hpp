#pragma once

// Encodes interleaved float samples into an MP3 file held in memory, with the encoder's gapless
// record (delay and padding) in its first frame, so that a gapless decoder returns exactly the
// frames given. Shared by the generator of the committed test sounds and by the programs that
// make their sounds as they run.

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include <lame/lame.h>

namespace mp3_encoder {

struct Format {
    int rate;
    int channels; // 1 or 2
    int kbps;     // high enough for the record to fit one frame (32 at 8 kHz and above)
};

inline std::vector<std::uint8_t> encode(std::span<const float> samples, const Format& format)
{
    lame_t encoder = lame_init();
    if (!encoder)
        throw std::runtime_error("lame_init failed");
    lame_set_in_samplerate(encoder, format.rate);
    lame_set_out_samplerate(encoder, format.rate);
    lame_set_num_channels(encoder, format.channels);
    lame_set_mode(encoder, format.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(encoder, format.kbps);
    lame_set_quality(encoder, 5);
    lame_set_bWriteVbrTag(encoder, 1);
    if (lame_init_params(encoder) < 0) {
        lame_close(encoder);
        throw std::runtime_error("lame_init_params failed");
    }
    const int frames = static_cast<int>(samples.size() / static_cast<std::size_t>(format.channels));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frames) * 5 / 4 + 7200);
    const int size = static_cast<int>(out.size());
    const int written = format.channels == 2
        ? lame_encode_buffer_interleaved_ieee_float(encoder, samples.data(), frames, out.data(), size)
        : lame_encode_buffer_ieee_float(encoder, samples.data(), samples.data(), frames, out.data(), size);
    if (written < 0) {
        lame_close(encoder);
        throw std::runtime_error("encoding failed");
    }
    const int flushed = lame_encode_flush(encoder, out.data() + written, size - written);
    if (flushed < 0) {
        lame_close(encoder);
        throw std::runtime_error("flushing failed");
    }
    out.resize(static_cast<std::size_t>(written + flushed));
    // The first frame was a placeholder for the record of delay and padding.
    std::vector<std::uint8_t> tag(8192);
    const std::size_t tag_size = lame_get_lametag_frame(encoder, tag.data(), tag.size());
    lame_close(encoder);
    if (tag_size == 0 || tag_size > out.size())
        throw std::runtime_error("no gapless record");
    std::copy(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(tag_size), out.begin());
    return out;
}

} // namespace mp3_encoder
