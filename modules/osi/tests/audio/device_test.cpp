/*
 * Tests AudioDevice from opening to closing, with SDL pulling data through a callback. Some tests
 * let the driver's own thread make the calls, while others use the sdl3::test helpers to take
 * queued bytes or fill one block at a known moment, which makes the contents exact. A device is
 * opened with a callback and a userdata pointer, and that pointer has to stay valid for as long as
 * callbacks can run.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio_fixture.hpp"
#include "osi/audio/audio_device.hpp"

namespace osi::test {
namespace {

// The count is atomic because the audio thread raises it while the test thread reads it.
struct Counter {
    std::atomic<int> calls{0};
};

// Dereferences userdata, so the tests that pass nullptr rely on the callback not running: they
// never resume an open device.
void count_calls(void* userdata, sdl3::SDL_AudioStream*, int, int)
{
    static_cast<Counter*>(userdata)->calls.fetch_add(1);
}

struct DeviceTest : AudioTest {};

TEST_F(DeviceTest, OpensWithTheSpecAndClosesOnce)
{
    AudioDevice device;
    EXPECT_FALSE(device.is_open());
    device.open(AudioSpec{48000, 1, AudioFormat::F32}, count_calls, nullptr);
    EXPECT_TRUE(device.is_open());
    EXPECT_EQ(device.frequency(), 48000);
    EXPECT_EQ(device.channels(), 1);
    device.close();
    EXPECT_FALSE(device.is_open());
    EXPECT_EQ(device.frequency(), 0);
    EXPECT_EQ(device.channels(), 0);
    // Closing a closed device must change nothing.
    device.close();
    EXPECT_FALSE(device.is_open());
}

TEST_F(DeviceTest, ChecksEveryMisuse)
{
    AudioDevice open_device;
    open_device.open(AudioSpec{}, count_calls, nullptr);
    // Stays closed through all rows: the first ones need it closed, and the last is an open with
    // zero channels that must be refused.
    AudioDevice closed;
    const float sample = 0.0f;
    const struct {
        const char* site;
        std::function<void()> call;
    } cases[] = {
        {"osi::AudioDevice::open::<lambda_1>::operator ()",
         [&] { open_device.open(AudioSpec{}, count_calls, nullptr); }},
        {"osi::AudioDevice::pause::<lambda_1>::operator ()", [&] { closed.pause(); }},
        {"osi::AudioDevice::resume::<lambda_1>::operator ()", [&] { closed.resume(); }},
        {"osi::AudioDevice::put_stream_data::<lambda_1>::operator ()", [&] { closed.put_stream_data(&sample, 4); }},
        {"osi::AudioDevice::put_stream_data::<lambda_2>::operator ()",
         [&] { open_device.put_stream_data(&sample, -4); }},
        {"osi::AudioDevice::open::<lambda_2>::operator ()",
         [&] {
             closed.open(AudioSpec{44100, 0, AudioFormat::F32}, count_calls, nullptr);
         }},
    };
    for (const auto& c : cases)
        expect_assumption(c.call, c.site);
    // The refused second open left the first one as it was.
    EXPECT_TRUE(open_device.is_open());
    // 44100 is the rate that a default AudioSpec asks for.
    EXPECT_EQ(open_device.frequency(), 44100);
    EXPECT_FALSE(closed.is_open());
}

TEST_F(DeviceTest, WithoutTheAudioSubsystemNoDeviceOpens)
{
    // Undoes the suite's SDL_Init, so the open is refused at the same check that rejects zero
    // channels.
    sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_AUDIO);
    AudioDevice device;
    expect_assumption([&] { device.open(AudioSpec{}, count_calls, nullptr); },
                      "osi::AudioDevice::open::<lambda_2>::operator ()");
    EXPECT_FALSE(device.is_open());
    // Restores what the suite set up; later tests and the suite's teardown depend on it. The
    // checks above are non-fatal, so this line is reached even when one of them fails.
    ASSERT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_AUDIO));
}

TEST_F(DeviceTest, DataPutOutsideTheCallbackWaitsForTheDevice)
{
    AudioDevice device;
    device.open(AudioSpec{}, count_calls, nullptr);
    const float samples[3] = {0.25f, -0.5f, 1.0f};
    device.put_stream_data(samples, sizeof samples);
    // Takes the queued bytes straight from the stream, so the test does not depend on the driver's
    // timing.
    const std::vector<sdl3::Uint8> pending = sdl3::test::take_pending_audio(device.stream());
    ASSERT_EQ(pending.size(), sizeof samples);
    EXPECT_EQ(std::memcmp(pending.data(), samples, sizeof samples), 0);
}

// Stands in for a client that supplies too little: it is asked for the rest of the block and
// delivers a single float.
void put_one_sample(void* userdata, sdl3::SDL_AudioStream*, int additional, int)
{
    auto* device = static_cast<AudioDevice*>(userdata);
    const float sample = 0.75f;
    // The block is 16 bytes and two floats, 8 bytes, are already waiting, so only the missing 8
    // are requested.
    EXPECT_EQ(additional, 16 - 8);
    device->put_stream_data(&sample, sizeof sample);
}

// A block holds what waited, then what the callback put, then silence.
TEST_F(DeviceTest, ABlockIsFilledInOrderAndPaddedWithSilence)
{
    AudioDevice device;
    // The device is its own userdata, so the callback can put data back into the stream that is
    // asking for it.
    device.open(AudioSpec{}, put_one_sample, &device);
    const float waiting[2] = {0.25f, -0.5f};
    device.put_stream_data(waiting, sizeof waiting);
    // The 9s prove that the last slot is really overwritten with silence. Two waiting floats and
    // one from the callback fill 12 of the 16 bytes, which leaves one float of 0.
    float block[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    sdl3::test::fill_device_block(device.stream(), reinterpret_cast<sdl3::Uint8*>(block), sizeof block);
    EXPECT_EQ(block[0], 0.25f);
    EXPECT_EQ(block[1], -0.5f);
    EXPECT_EQ(block[2], 0.75f);
    EXPECT_EQ(block[3], 0.0f);
    EXPECT_TRUE(sdl3::test::take_pending_audio(device.stream()).empty());
}

// The dummy driver's thread calls back at its own pace; pausing stops it and close ends it.
TEST_F(DeviceTest, CallbacksRunWhileResumedAndNeverAfterClose)
{
    // Declared before the device and so destroyed after it, which matters when the ASSERT below
    // returns early while callbacks are still running.
    Counter counter;
    AudioDevice device;
    device.open(AudioSpec{}, count_calls, &counter);
    device.resume();
    // The deadline turns a driver that never calls back into a failed test instead of an endless
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counter.calls.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(counter.calls.load(), 3);
    device.pause();
    // Resumed again so that close has to stop a running device, not a paused one.
    device.resume();
    device.close();
    const int at_close = counter.calls.load();
    // Gives a late callback time to arrive; the count read after close must not move.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(counter.calls.load(), at_close);
}

} // namespace
} // namespace osi::test
