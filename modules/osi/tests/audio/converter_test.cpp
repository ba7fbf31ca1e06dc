/*
 * Exercises AudioConverter through its life cycle: create, put, flush, get, then clear or destroy.
 * The tests compare exact byte counts after a flush, because that is when the output still held
 * back by the converter becomes available. The last test walks through calls made in the wrong
 * state or with bad arguments and expects each to fail at its own check.
 */
#include <vector>

#include "audio_fixture.hpp"
#include "osi/audio/audio_converter.hpp"

namespace osi::test {
namespace {

struct ConverterTest : AudioTest {};

TEST_F(ConverterTest, MonoBecomesStereoAtTheSameRate)
{
    AudioConverter converter;
    converter.create(AudioFormat::F32, 1, 44100, AudioFormat::F32, 2, 44100);
    EXPECT_TRUE(converter.is_created());
    const std::vector<float> in = {0.5f, -0.25f, 0.125f};
    converter.put(in.data(), static_cast<int>(in.size() * sizeof(float)));
    converter.flush();
    // Three mono frames become three stereo frames, so 6 floats or 24 bytes.
    ASSERT_EQ(converter.available(), static_cast<int>(6 * sizeof(float)));
    // Prefilled with 9 so that a sample the converter failed to write shows up in the comparison.
    std::vector<float> out(6, 9.0f);
    EXPECT_EQ(converter.get(out.data(), static_cast<int>(out.size() * sizeof(float))), 24);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, -0.25f, -0.25f, 0.125f, 0.125f}));
    EXPECT_EQ(converter.available(), 0);
}

// Everything put comes out after a flush, however the puts were cut, and nothing more.
TEST_F(ConverterTest, FlushGivesTheWholeResampledTail)
{
    // The lengths include sizes on and off a power of two, so a tail lost at a block boundary
    // would show as a short count.
    for (const int frames : {100, 1000, 1024, 4410}) {
        AudioConverter converter;
        converter.create(AudioFormat::F32, 1, 22050, AudioFormat::F32, 2, 44100);
        const std::vector<float> in(static_cast<std::size_t>(frames), 0.5f);
        converter.put(in.data(), frames * 4);
        converter.flush();
        // Doubling the rate doubles the frames, and a stereo float frame takes 8 bytes: 100 frames
        // in give 1600 bytes out.
        EXPECT_EQ(converter.available(), frames * 2 * 8) << frames;
        // The expected output is frames * 4 floats; the 64 extra leave room for surplus data,
        // which would then raise the count returned by get.
        std::vector<float> out(static_cast<std::size_t>(frames) * 4 + 64);
        EXPECT_EQ(converter.get(out.data(), static_cast<int>(out.size() * 4)), frames * 2 * 8) << frames;
        // This index is the left sample at the middle of the output, far from both ends, where
        // resampling a constant can ripple. The tolerance allows for filter error.
        EXPECT_NEAR(out[static_cast<std::size_t>(frames) * 2], 0.5f, 0.02f);
        EXPECT_EQ(converter.available(), 0);
    }
}

TEST_F(ConverterTest, ClearDropsWhatWasPut)
{
    AudioConverter converter;
    converter.create(AudioFormat::F32, 2, 22050, AudioFormat::F32, 2, 44100);
    const std::vector<float> in(4096, 0.5f);
    converter.put(in.data(), static_cast<int>(in.size() * sizeof(float)));
    // Flushing first makes the converted data available, so the zero after clear really comes from
    // clear.
    converter.flush();
    EXPECT_GT(converter.available(), 0);
    converter.clear();
    EXPECT_EQ(converter.available(), 0);
    converter.destroy();
    EXPECT_FALSE(converter.is_created());
    // A second destroy must be harmless.
    converter.destroy();
}

TEST_F(ConverterTest, ChecksEveryMisuse)
{
    // One converter is never created and the other is created once, so each row can pick the state
    // its check needs. The rows run in order on these same two objects: the refused zero-channel
    // create must leave none uncreated, or the later rows that use it would not fail as expected.
    AudioConverter none;
    AudioConverter made;
    // The source is stereo float, 8 bytes a frame, which is why a 4-byte put is refused below.
    made.create(AudioFormat::F32, 2, 44100, AudioFormat::F32, 1, 44100);
    float buffer[8] = {};
    const struct {
        const char* site;
        std::function<void()> call;
    } cases[] = {
        {"osi::AudioConverter::create::<lambda_1>::operator ()",
         [&] { made.create(AudioFormat::F32, 2, 44100, AudioFormat::F32, 1, 44100); }},
        {"osi::AudioConverter::create::<lambda_2>::operator ()",
         [&] { none.create(AudioFormat::F32, 0, 44100, AudioFormat::F32, 1, 44100); }},
        {"osi::AudioConverter::put::<lambda_1>::operator ()", [&] { none.put(buffer, 8); }},
        {"osi::AudioConverter::put::<lambda_2>::operator ()", [&] { made.put(buffer, 4); }}, // half a frame
        {"osi::AudioConverter::get::<lambda_1>::operator ()", [&] { none.get(buffer, 8); }},
        {"osi::AudioConverter::get::<lambda_2>::operator ()", [&] { made.get(buffer, -4); }},
        {"osi::AudioConverter::available::<lambda_1>::operator ()", [&] { none.available(); }},
        {"osi::AudioConverter::flush::<lambda_1>::operator ()", [&] { none.flush(); }},
        {"osi::AudioConverter::clear::<lambda_1>::operator ()", [&] { none.clear(); }},
    };
    // Each site names one check by method and lambda number, so a call that fails at a different
    // check of the same method also fails the test.
    for (const auto& c : cases)
        expect_assumption(c.call, c.site);
    EXPECT_FALSE(none.is_created());
    EXPECT_TRUE(made.is_created());
}

} // namespace
} // namespace osi::test
