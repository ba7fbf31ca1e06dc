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

#include "mp3_encoder.hpp"

namespace {

struct Sound {
    const char* file;
    mp3_encoder::Format format;
    int frames;
};

constexpr Sound sounds[] = {
    {"sine_44100_stereo.mp3", {44100, 2, 64}, 11025},
    {"sine_22050_mono.mp3", {22050, 1, 64}, 5512},
};

// Channel j of frame i; the channels differ in level so a mix-up shows.
float sine(const Sound& sound, int i, int j)
{
    const double phase = 2.0 * std::numbers::pi * 440.0 * i / sound.format.rate;
    return static_cast<float>((0.5 - 0.2 * j) * std::sin(phase));
}

std::vector<std::uint8_t> encode(const Sound& sound)
{
    const int channels = sound.format.channels;
    std::vector<float> pcm(static_cast<std::size_t>(sound.frames) * channels);
    for (int i = 0; i < sound.frames; ++i)
        for (int j = 0; j < channels; ++j)
            pcm[static_cast<std::size_t>(i) * channels + j] = sine(sound, i, j);
    return mp3_encoder::encode(pcm, sound.format);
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
