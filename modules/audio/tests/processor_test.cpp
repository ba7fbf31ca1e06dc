/*
 * Drives the audio processor by hand. next_round renders samples from the mixer into the
 * processor's queue, and call_back takes them out as the device would, so the tests alternate the
 * two and count what is left. A RampSource in the master mixer supplies consecutive numbers, which
 * makes a lost, repeated or reordered sample show up as a wrong value. The three-channel test
 * builds its own system, because the channel count has to be set before the system exists.
 */
#include <cstring>

#include "audio/config.hpp"
#include "audio_world.hpp"

namespace audio::test {
namespace {

// The system plays, but the device is held so that only the test takes samples: it calls the
// callback itself and reads what the callback put.
struct ProcessorTest : AudioWorld {
    ProcessorTest()
    {
        system->device().pause();
        processor = system->processor();
        ramp = system->master_mixer()->sources()->push_back<RampSource>(std::string("ramp"));
    }

    // Asks for the given number of bytes and returns what reached the stream. memcpy avoids
    // reading the byte buffer through a float pointer, and the empty case skips it since data()
    // may then be null.
    std::vector<float> call_back(int bytes)
    {
        AudioSystem::stream_callback(system, system->device().stream(), bytes, bytes);
        const std::vector<sdl3::Uint8> raw = sdl3::test::take_pending_audio(system->device().stream());
        std::vector<float> samples(raw.size() / sizeof(float));
        if (!samples.empty())
            std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
        EXPECT_EQ(raw.size() % sizeof(float), 0u);
        return samples;
    }

    Processor* processor = nullptr;
    RampSource* ramp = nullptr;
};

TEST_F(ProcessorTest, RoundsFillTheQueueAtMostThreeChunksAtATime)
{
    EXPECT_EQ(processor->chunk_samples(), 1024u);
    EXPECT_EQ(processor->queue_capacity(), 4096u);
    processor->next_round();
    EXPECT_EQ(processor->queued(), 3072u);
    // Only 1024 of the 4096 places are free now, so this round adds one chunk instead of three.
    processor->next_round();
    EXPECT_EQ(processor->queued(), 4096u);
    // Less than a chunk free: nothing is rendered.
    call_back(1000 * 4);
    processor->next_round();
    EXPECT_EQ(processor->queued(), 4096u - 1000u);
    // The ramp counts what was rendered, so the skipped round leaves it at 4096 although the queue
    // has shrunk to 3096.
    EXPECT_EQ(ramp->next, 4096u);
}

TEST_F(ProcessorTest, UnderrunGivesTheQueuedSamplesThenZeros)
{
    processor->next_round();
    // Takes 2472 of the 3072 samples and leaves 600, fewer than the 1024 that the next call wants.
    const std::vector<float> first = call_back((3072 - 600) * 4);
    ASSERT_EQ(first.size(), 3072u - 600u);
    const std::vector<float> second = call_back(4096);
    ASSERT_EQ(second.size(), 1024u);
    for (std::size_t i = 0; i < 600; ++i)
        ASSERT_EQ(second[i], static_cast<float>(3072 - 600 + i)) << i;
    for (std::size_t i = 600; i < 1024; ++i)
        ASSERT_EQ(second[i], 0.0f) << i;
}

TEST_F(ProcessorTest, CallbackPutsWholeSamplesOnly)
{
    processor->next_round();
    EXPECT_TRUE(call_back(0).empty());
    EXPECT_EQ(call_back(4097).size(), 1024u); // never the partial sample past the block
    EXPECT_EQ(call_back(3).size(), 0u);
    // A call with null pointers must leave the queue alone: it is short by just the one block of
    // 1024 taken above.
    AudioSystem::stream_callback(nullptr, nullptr, 4096, 4096);
    EXPECT_EQ(processor->queued(), 3072u - 1024u);
}

TEST_F(ProcessorTest, GainScalesEveryQueuedSample)
{
    for (const float gain : {0.5f, 1.0f}) {
        system->set_gain(gain);
        const std::size_t start = ramp->next;
        processor->next_round();
        // Taking the whole round empties the queue, so the second pass meets no samples rendered
        // under the old gain.
        const std::vector<float> samples = call_back(3072 * 4);
        ASSERT_EQ(samples.size(), 3072u);
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], static_cast<float>(start + i) * gain) << i;
    }
}

TEST_F(ProcessorTest, NothingGrowsWhilePaused)
{
    system->pause();
    processor->next_round();
    EXPECT_EQ(processor->queued(), 0u);
    EXPECT_EQ(ramp->next, 0u);
}

// A device that refuses the data must not end the audio thread: the failure is counted there
// and reported once from the main thread.
TEST_F(ProcessorTest, CallbackFailuresAreReportedByTheNextRound)
{
    processor->next_round();
    system->device().close();
    AudioSystem::stream_callback(system, nullptr, 4096, 4096);
    AudioSystem::stream_callback(system, nullptr, 4096, 4096);
    ::testing::internal::CaptureStderr();
    processor->next_round();
    // The second round must stay silent: the exact match below allows one line for both failures.
    processor->next_round();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[audio] the playback device refused 2 blocks of samples; it played silence instead\n");
}

struct ThreeChannelTest : OsiWorld {};

TEST_F(ThreeChannelTest, ChunksHoldWholeFrames)
{
    auto* folder = root->push_back<com::Folder>(std::string("audio"));
    folder->push_back<Config>()->set_channels(3);
    auto* system = folder->push_back<AudioSystem>();
    system->device().pause();
    ASSERT_EQ(system->channels(), 3);
    Processor* processor = system->processor();
    EXPECT_EQ(processor->chunk_samples(), 1024u);
    auto* ramp = system->master_mixer()->sources()->push_back<RampSource>(std::string("ramp"));
    processor->next_round();
    // A chunk of 1024 has room for 341 frames of three samples, 1023 in all, so three chunks give
    // 3069.
    EXPECT_EQ(processor->queued(), 3u * 1023u);
    EXPECT_EQ(ramp->next, 3u * 1023u);
}

} // namespace
} // namespace audio::test
