// One real run: SDL's disk driver takes the samples at real-time pace on its own thread and
// writes what the device played to a file, which the test reads back.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "audio_world.hpp"

namespace audio::test {
namespace {

const std::string played_file =
    (std::filesystem::temp_directory_path() / ("vorn_audio_played_" + std::to_string(getpid()) + ".raw")).string();

struct DiskRun : OsiWorld {
    static void SetUpTestSuite()
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", played_file.c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove(played_file); }
};

std::vector<float> read_samples(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = [&] {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::vector<std::uint8_t> data;
        if (!file)
            return data;
        std::uint8_t block[4096];
        while (const std::size_t n = std::fread(block, 1, sizeof block, file))
            data.insert(data.end(), block, block + n);
        std::fclose(file);
        return data;
    }();
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

TEST_F(DiskRun, TheDeviceTakesTheMixInOrder)
{
    ASSERT_TRUE(sdl_ready) << sdl3::SDL_GetError();
    audio::boot(root);
    AudioSystem* system = audio_system();
    ASSERT_EQ(system->channels(), 2);
    // Sample k of the stream is k + 1, so silence (0) is told apart from the mix.
    auto* ramp = system->master_mixer()->sources()->push_back<RampSource>(std::string("ramp"), 1.0f);
    Processor* processor = system->processor();
    const std::size_t wanted = 8 * processor->chunk_samples();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t drained = 0;
    while (drained < wanted && std::chrono::steady_clock::now() < deadline) {
        processor->next_round();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        drained = ramp->next - processor->queued();
    }
    ASSERT_GE(drained, wanted);
    const std::size_t rendered = ramp->next;
    audio::shutdown(root); // closes the device: the file is complete
    const std::vector<float> played = read_samples(played_file);
    ASSERT_GE(played.size(), wanted);

    std::size_t next = 1, silent = 0;
    for (std::size_t p = 0; p < played.size(); ++p) {
        if (played[p] == 0.0f) {
            ++silent;
            continue;
        }
        ASSERT_EQ(played[p], static_cast<float>(next)) << "at " << p << ": repeated, lost or foreign data";
        ASSERT_EQ(p % 2, (next - 1) % 2) << "at " << p << ": frames out of step";
        ++next;
    }
    EXPECT_GE(next - 1, drained);
    EXPECT_LE(next - 1, rendered);
    RecordProperty("silent_samples", static_cast<int>(silent));
}

} // namespace
} // namespace audio::test
