/*
 * Feeds WAV images built in memory by make_wav to AudioLoader::load_wav and checks the decoded
 * floats, the conversion to a requested rate and channel count, and the refusal of bad input. The
 * refusal tests pair a call with the name of the lambda expected to raise the failed assumption
 * and hand both to expect_assumption. Those names carry lambda numbers, so inserting or reordering
 * checks in the loader changes the strings expected here.
 */
#include <vector>

#include "audio_fixture.hpp"
#include "osi/audio/audio_loader.hpp"

namespace osi::test {
namespace {

struct WavLoaderTest : AudioTest {};

// Interleaves two ramps, left rising by 64 and right falling by 32 per frame, so swapped or merged
// channels change the values. The result holds 2 * frames samples. Keep frames at 512 or below:
// frame 511 gives 32704, while frame 512 would give 32768, which int16 cannot hold.
std::vector<std::int16_t> stereo_ramp(int frames)
{
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames; ++i) {
        samples.push_back(static_cast<std::int16_t>(i * 64));
        samples.push_back(static_cast<std::int16_t>(-i * 32));
    }
    return samples;
}

TEST_F(WavLoaderTest, SameSpecKeepsEverySample)
{
    const std::vector<std::int16_t> samples = stereo_ramp(300);
    const AudioBuffer buffer = AudioLoader::load_wav(make_wav(samples, 44100, 2), 44100, 2, AudioFormat::F32);
    EXPECT_EQ(buffer.frequency, 44100);
    EXPECT_EQ(buffer.channels, 2);
    EXPECT_EQ(buffer.format, AudioFormat::F32);
    ASSERT_EQ(buffer.samples.size(), samples.size());
    // Full scale is 32768, so the second frame's left sample, 64, must come out as 64 / 32768 =
    // 0.001953125.
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_FLOAT_EQ(buffer.samples[i], samples[i] / 32768.0f) << i;
}

TEST_F(WavLoaderTest, ConvertsToTheRequestedSpec)
{
    // A constant signal of 8192 / 32768 = 0.25 keeps its level through resampling, so the test
    // needs no model of the interpolation.
    const std::vector<std::int16_t> mono(2205, 8192);
    const AudioBuffer buffer = AudioLoader::load_wav(make_wav(mono, 22050, 1), 44100, 2, AudioFormat::F32);
    EXPECT_EQ(buffer.frequency, 44100);
    EXPECT_EQ(buffer.channels, 2);
    // Twice the frames, give or take the resampler's edges, two channels each.
    EXPECT_EQ(buffer.samples.size(), 2u * 2205 * 2);
    // The middle is far from the edges where a resampler may ring, and mono spreads to both
    // channels, so it does not matter which one this index hits.
    EXPECT_NEAR(buffer.samples[buffer.samples.size() / 2], 0.25f, 0.01f);
}

// Each failure leaves nothing behind: the sanitizer build checks for leaks.
TEST_F(WavLoaderTest, RefusesWhatItCannotLoad)
{
    const std::vector<std::uint8_t> wav = make_wav(stereo_ramp(16), 44100, 2);
    const std::vector<std::uint8_t> not_wav = {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a',
                                               'v', 'e', ' ', 'f', 'i', 'l', 'e'};
    // Still a WAV image, but with no samples: it must pass the checks that stop an empty vector or
    // foreign bytes and fail at a later one.
    const std::vector<std::uint8_t> empty_data = make_wav({}, 44100, 2);
    const struct {
        const char* site;
        std::function<void()> call;
    } cases[] = {
        {"osi::AudioLoader::load_wav::<lambda_1>::operator ()",
         [] { AudioLoader::load_wav({}, 44100, 2, AudioFormat::F32); }},
        {"osi::AudioLoader::load_wav::<lambda_2>::operator ()",
         [&] { AudioLoader::load_wav(not_wav, 44100, 2, AudioFormat::F32); }},
        {"osi::AudioLoader::load_wav::<lambda_3>::operator ()",
         [&] { AudioLoader::load_wav(wav, 44100, 0, AudioFormat::F32); }},
        {"osi::AudioLoader::load_wav::<lambda_5>::operator ()",
         [&] { AudioLoader::load_wav(empty_data, 44100, 2, AudioFormat::F32); }},
    };
    for (const auto& c : cases)
        expect_assumption(c.call, c.site);
}

// Hostile headers are refused before anything of their size is allocated.
TEST_F(WavLoaderTest, RefusesRatesSizesAndResultsPastTheBounds)
{
    // 2000 frames at 1 Hz last 2000 s, which would become 88.2 million frames at 44100 Hz.
    std::vector<std::uint8_t> one_hertz = make_wav(std::vector<std::int16_t>(2000, 100), 1, 1);
    std::vector<std::uint8_t> overlong = make_wav(stereo_ramp(16), 44100, 2);
    // The data chunk's size field stands 4 bytes before its samples.
    const std::size_t data_size_at = overlong.size() - 16 * 2 * 2 - 4;
    // Writes the size in little-endian order, as RIFF stores it: F0 FF FF FF. The 64 sample bytes
    // must end the image for the offset above to hold.
    for (int i = 0; i < 4; ++i)
        overlong[data_size_at + std::size_t(i)] = std::uint8_t(0xFFFFFFF0u >> (8 * i));
    const std::vector<std::uint8_t> long_sound = make_wav(std::vector<std::int16_t>(1500000, 100), 8000, 1);
    const std::vector<std::uint8_t> ordinary = make_wav(stereo_ramp(16), 44100, 2);
    const std::string conversion = "osi::`anonymous namespace'::check_conversion::";
    // The site is an owned string here because the prefix is joined on at run time; a pointer into
    // that temporary would dangle.
    const struct {
        std::string site;
        std::function<void()> call;
    } cases[] = {
        {"osi::`anonymous namespace'::check_chunk_sizes::<lambda_1>::operator ()",
         [&] { AudioLoader::load_wav(overlong, 44100, 2, AudioFormat::F32); }},
        {conversion + "<lambda_1>::operator ()", [&] { AudioLoader::load_wav(one_hertz, 44100, 1, AudioFormat::F32); }},
        {conversion + "<lambda_2>::operator ()", [&] { AudioLoader::load_wav(ordinary, 1, 2, AudioFormat::F32); }},
        {conversion + "<lambda_2>::operator ()", [&] { AudioLoader::load_wav(ordinary, 400000, 2, AudioFormat::F32); }},
        // 1.5 M frames at 8 kHz become 36 M stereo frames at 192 kHz: 288 MB of floats.
        {conversion + "<lambda_4>::operator ()",
         [&] { AudioLoader::load_wav(long_sound, 192000, 2, AudioFormat::F32); }},
    };
    for (const auto& c : cases)
        expect_assumption(c.call, c.site.c_str());
    // The bounds themselves are accepted.
    EXPECT_FALSE(
        AudioLoader::load_wav(make_wav(stereo_ramp(64), 8000, 2), 192000, 2, AudioFormat::F32).samples.empty());
}

} // namespace
} // namespace osi::test
