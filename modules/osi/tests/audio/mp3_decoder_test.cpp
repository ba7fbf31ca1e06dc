/*
 * Decodes generated sine files with MP3Decoder and compares the result with the same sine computed
 * here. One path asks for the file's own format and gets the decoded samples directly; the other
 * asks for a different rate and channel count, which sends them through a converter. Reading
 * continues until read returns 0, and rewind must then give the same samples again. The remaining
 * tests cover bad data, refused formats and calls on a closed decoder.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include "audio_fixture.hpp"
#include "osi/audio/mp3_decoder.hpp"
#include "test_paths.hpp"

namespace osi::test {
namespace {

// The generator's sounds: a 440 Hz sine, channel j at level 0.5 - 0.2 j.
std::string stereo_file() { return test_paths::source_dir() + "/data/sounds/sine_44100_stereo.mp3"; }
std::string mono_file() { return test_paths::source_dir() + "/data/sounds/sine_22050_mono.mp3"; }
// A quarter of a second at 44100 Hz.
constexpr std::size_t stereo_frames = 11025;
// A quarter of a second at 22050 Hz is 5512.5 frames, cut to a whole number.
constexpr std::size_t mono_frames = 5512;

// The expected value of frame i on channel j; channel 0 peaks at 0.5 and channel 1 at 0.3.
float sine(int rate, std::size_t i, int j)
{
    return static_cast<float>((0.5 - 0.2 * j) *
                              std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
}

// Block counts frames while the buffer counts floats: 1024 stereo frames need 2048. The channel
// count must be the one requested in open, not the file's. A short block is kept at its real
// length, and only 0 frames ends the loop.
std::vector<float> read_all(MP3Decoder& decoder, std::size_t channels, std::size_t block = 1024)
{
    std::vector<float> all, part(block * channels);
    while (const std::size_t frames = decoder.read(part.data(), block))
        all.insert(all.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(frames * channels));
    return all;
}

struct Mp3DecoderTest : AudioTest {};

TEST_F(Mp3DecoderTest, StreamFormatDecodesGaplessWithoutConverter)
{
    const std::vector<std::uint8_t> bytes = read_file(stereo_file());
    MP3Decoder decoder;
    ASSERT_TRUE(decoder.open(bytes, 44100, 2));
    EXPECT_TRUE(decoder.is_open());
    EXPECT_EQ(decoder.source_frequency(), 44100);
    EXPECT_EQ(decoder.source_channels(), 2);
    EXPECT_FALSE(decoder.converts());
    const std::vector<float> samples = read_all(decoder, 2);
    // Encoder delay and padding are trimmed: exactly the frames encoded, in phase.
    ASSERT_EQ(samples.size(), stereo_frames * 2);
    float worst = 0.0f;
    for (std::size_t i = 0; i < stereo_frames; ++i)
        for (int j = 0; j < 2; ++j)
            worst = std::max(worst, std::abs(samples[i * 2 + j] - sine(44100, i, j)));
    // MP3 is lossy, so the samples only come close. The limit still guards the phase: a shift of
    // two frames alone would move channel 0 by up to about 0.063.
    EXPECT_LT(worst, 0.05f);
}

TEST_F(Mp3DecoderTest, OtherFormatGoesThroughTheConverterTailIncluded)
{
    const std::vector<std::uint8_t> bytes = read_file(mono_file());
    MP3Decoder decoder;
    ASSERT_TRUE(decoder.open(bytes, 44100, 2));
    EXPECT_EQ(decoder.source_frequency(), 22050);
    EXPECT_EQ(decoder.source_channels(), 1);
    EXPECT_TRUE(decoder.converts());
    // Room for 1024 stereo frames. The read stops partway through the sound, so the rewind below
    // also has to drop whatever the converter still holds.
    std::vector<float> first(2048);
    const std::size_t got = decoder.read(first.data(), 1024);
    EXPECT_GT(got, 0u);
    // A converting read may return fewer frames than asked, so the later comparison covers only
    // the number it did return.
    EXPECT_LE(got, 1024u);
    decoder.rewind();
    const std::vector<float> samples = read_all(decoder, 2);
    // Twice the source frames: the converter is flushed at the end, so its tail is kept.
    EXPECT_EQ(samples.size() / 2, 2 * mono_frames);
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
        ASSERT_FLOAT_EQ(samples[i], samples[i + 1]) << i; // mono spread on both channels
    for (std::size_t i = 0; i < got * 2; ++i)
        ASSERT_NEAR(samples[i], first[i], 1e-6f) << i; // rewind starts again from the first sample
}

TEST_F(Mp3DecoderTest, RewindRestartsAtTheFirstSample)
{
    const std::vector<std::uint8_t> bytes = read_file(stereo_file());
    MP3Decoder decoder;
    ASSERT_TRUE(decoder.open(bytes, 44100, 2));
    std::vector<float> first(1000 * 2), again(1000 * 2);
    ASSERT_EQ(decoder.read(first.data(), 1000), 1000u);
    // Runs to the end first, so the rewind starts from a finished decoder and not from the middle
    // of the sound.
    read_all(decoder, 2);
    decoder.rewind();
    ASSERT_EQ(decoder.read(again.data(), 1000), 1000u);
    // Exact equality is fair here, since the same bytes are decoded again with no converter
    // involved.
    EXPECT_EQ(first, again);
}

TEST_F(Mp3DecoderTest, GarbageAndMisuse)
{
    // An MP3 frame starts with eleven set bits in a row, which repeated 0x5A bytes never contain.
    const std::vector<std::uint8_t> garbage(4000, 0x5A);
    MP3Decoder decoder;
    EXPECT_FALSE(decoder.open(garbage, 44100, 2));
    EXPECT_FALSE(decoder.is_open());
    float out[8] = {};
    // On a closed decoder read reports no frames, and rewind and close do nothing harmful. The
    // same object must then open a valid file, so the failed attempt may not leave state behind.
    EXPECT_EQ(decoder.read(out, 4), 0u);
    decoder.rewind();
    decoder.close();

    const std::vector<std::uint8_t> bytes = read_file(stereo_file());
    ASSERT_TRUE(decoder.open(bytes, 44100, 2));
    // Opening twice is a misuse and throws, and the first sound has to stay open.
    expect_assumption([&] { decoder.open(bytes, 44100, 2); }, "osi::MP3Decoder::open::<lambda_1>::operator ()");
    EXPECT_TRUE(decoder.is_open());
    decoder.close();
    EXPECT_FALSE(decoder.is_open());
    EXPECT_EQ(decoder.read(out, 4), 0u);
}

// A refused conversion and an empty file: the decoder stays closed and the sanitizer build
// finds no leaked handle and no copy from a null pointer.
TEST_F(Mp3DecoderTest, FailedOpensLeaveNothingBehind)
{
    const std::vector<std::uint8_t> bytes = read_file(stereo_file());
    MP3Decoder decoder;
    // An impossible target format throws, whereas data that cannot be decoded makes open return
    // false. After the throw the same decoder must still open normally.
    EXPECT_THROW(decoder.open(bytes, 44100, 0), assumption_failure);
    EXPECT_FALSE(decoder.is_open());
    ASSERT_TRUE(decoder.open(bytes, 44100, 2));
    decoder.close();

    const std::vector<std::uint8_t> empty;
    EXPECT_FALSE(decoder.open(empty, 44100, 2));
    EXPECT_FALSE(decoder.is_open());
}

} // namespace
} // namespace osi::test
