// Writes the MP3 test sounds: a 440 Hz sine of 11025 frames at 44.1 kHz stereo and one of 5512
// frames at 22.05 kHz mono, each with the encoder's gapless record (delay and padding) in its
// first frame, so that a gapless decoder returns exactly the frames encoded.
// Usage: make_test_sounds [output folder], by default data/sounds.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <lame/lame.h>

namespace {

struct Sound {
    const char* file;
    int rate;
    int channels;
    int frames;
    int kbps;
};

constexpr Sound sounds[] = {
    {"sine_44100_stereo.mp3", 44100, 2, 11025, 64},
    {"sine_22050_mono.mp3", 22050, 1, 5512, 64},
};

// Channel j of frame i; the channels differ in level so a mix-up shows.
float sine(const Sound& sound, int i, int j)
{
    const double phase = 2.0 * std::numbers::pi * 440.0 * i / sound.rate;
    return static_cast<float>((0.5 - 0.2 * j) * std::sin(phase));
}

std::vector<std::uint8_t> encode(const Sound& sound)
{
    lame_t encoder = lame_init();
    if (!encoder)
        throw std::runtime_error("lame_init failed");
    lame_set_in_samplerate(encoder, sound.rate);
    lame_set_out_samplerate(encoder, sound.rate);
    lame_set_num_channels(encoder, sound.channels);
    lame_set_mode(encoder, sound.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(encoder, sound.kbps);
    lame_set_quality(encoder, 5);
    lame_set_bWriteVbrTag(encoder, 1);
    if (lame_init_params(encoder) < 0) {
        lame_close(encoder);
        throw std::runtime_error("lame_init_params failed");
    }
    std::vector<float> pcm(static_cast<std::size_t>(sound.frames) * sound.channels);
    for (int i = 0; i < sound.frames; ++i)
        for (int j = 0; j < sound.channels; ++j)
            pcm[static_cast<std::size_t>(i) * sound.channels + j] = sine(sound, i, j);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(sound.frames) * 5 / 4 + 7200);
    const int size = static_cast<int>(out.size());
    int written = sound.channels == 2
        ? lame_encode_buffer_interleaved_ieee_float(encoder, pcm.data(), sound.frames, out.data(), size)
        : lame_encode_buffer_ieee_float(encoder, pcm.data(), pcm.data(), sound.frames, out.data(), size);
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

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : "data/sounds";
    std::filesystem::create_directories(folder);
    for (const Sound& sound : sounds) {
        const std::vector<std::uint8_t> bytes = encode(sound);
        std::ofstream file(folder / sound.file, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file)
            throw std::runtime_error(fmt::format("cannot write {}", (folder / sound.file).string()));
        fmt::print("{}: {} bytes\n", (folder / sound.file).string(), bytes.size());
    }
    return 0;
}
