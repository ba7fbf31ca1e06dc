// The audio hot paths: mixing one block with 64 voices, one processor round, one device
// callback, and a propagation query across a grid of rooms; and one looping source a block,
// streamed or buffered, of one sample, one MP3 frame and one second. Each line reports the time
// per case; the mixing and round cases also report the share of the block's real-time length and
// the heap allocations once warm (the goal is none).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "audio/audio_system.hpp"
#include "audio/buffer_source.hpp"
#include "audio/mixer.hpp"
#include "audio/mp3_source.hpp"
#include "audio/processor.hpp"
#include "audio/propagation/audio_portal.hpp"
#include "audio/propagation/audio_sector.hpp"
#include "audio/propagation/sound_propagation_system.hpp"
#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "mp3_encoder.hpp"
#include "osi/sdl3.hpp"

namespace {

constexpr unsigned block_frames = 1024;
constexpr unsigned rate = 44100;
constexpr unsigned channels = 2;
constexpr double block_seconds = static_cast<double>(block_frames) / rate;

std::shared_ptr<const osi::AudioBuffer> noise_sound()
{
    auto sound = std::make_shared<osi::AudioBuffer>();
    sound->frequency = rate;
    sound->channels = channels;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    sound->samples.resize(static_cast<std::size_t>(rate) * channels);
    for (float& sample : sound->samples)
        sample = value(random);
    return sound;
}

// 64 looping voices under one mixer, or under 8 sub-mixers of 8.
struct VoiceTree {
    VoiceTree(bool nested, float pitch)
    {
        master = root->push_back<audio::Mixer>(std::string("master"));
        master->set_pitch(pitch);
        const auto sound = noise_sound();
        for (int group = 0; group < 8; ++group) {
            audio::Mixer* mixer = nested ? master->add_child("group" + std::to_string(group)) : master;
            for (int voice = 0; voice < 8; ++voice) {
                auto* source = mixer->sources()->push_back<audio::BufferSource>(
                    "voice" + std::to_string(group * 8 + voice), sound, true);
                // Voices start apart so that they do not read the same frames.
                std::vector<float> skip(static_cast<std::size_t>(97 * (group * 8 + voice)) * channels + 2);
                source->render(skip, static_cast<unsigned>(97 * (group * 8 + voice)), rate, channels);
            }
        }
    }
    ~VoiceTree()
    {
        root->clear();
        delete root;
    }
    com::Folder* root = new com::Folder("root");
    audio::Mixer* master = nullptr;
};

void BM_MixBlock(benchmark::State& state)
{
    VoiceTree tree(state.range(0) != 0, static_cast<float>(state.range(1)) / 10.0f);
    std::vector<float> out(static_cast<std::size_t>(block_frames) * channels);
    tree.master->mix(out, block_frames, rate, channels); // warm: buffers reach their size
    const std::size_t before = allocation_counter::allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tree.master->mix(out, block_frames, rate, channels);
        benchmark::DoNotOptimize(out.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const auto blocks = static_cast<double>(state.iterations());
    state.counters["block_share"] = elapsed.count() / blocks / block_seconds;
    state.counters["allocs_per_block"] = static_cast<double>(allocation_counter::allocations.load() - before) / blocks;
}
// Arguments: nested (0 flat, 1 eight sub-mixers), pitch times 10.
BENCHMARK(BM_MixBlock)
    ->ArgNames({"nested", "pitch_x10"})
    ->Args({0, 10})
    ->Args({1, 10})
    ->Args({0, 13})
    ->Args({1, 13})
    ->Unit(benchmark::kMicrosecond);

// A sine of the given frames at 8 kHz mono, the rate and layout of the smallest MP3 files; the
// mix converts it to its own.
constexpr int short_rate = 8000;

std::vector<float> short_sine(std::size_t frames)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(0.3 * static_cast<double>(i)));
    return samples;
}

// One source under a mixer, mixed a block at a time (`before` runs ahead of each block, timed
// with it); the share of the block's real-time length it takes is reported beside the time.
void mix_blocks(
    benchmark::State& state, const std::function<void(com::Folder&)>& add_source,
    const std::function<void()>& before = [] {})
{
    com::Folder* root = new com::Folder("root");
    auto* mixer = root->push_back<audio::Mixer>(std::string("mixer"));
    add_source(*mixer->sources());
    std::vector<float> out(static_cast<std::size_t>(block_frames) * channels);
    mixer->mix(out, block_frames, rate, channels);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        before();
        mixer->mix(out, block_frames, rate, channels);
        benchmark::DoNotOptimize(out.data());
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["block_share"] = elapsed.count() / static_cast<double>(state.iterations()) / block_seconds;
    root->clear();
    delete root;
}

std::shared_ptr<const std::vector<std::uint8_t>> short_mp3(benchmark::State& state)
{
    return std::make_shared<const std::vector<std::uint8_t>>(
        mp3_encoder::encode(short_sine(static_cast<std::size_t>(state.range(0))), {short_rate, 1, 32}));
}

// Argument: the stream's frames at 8 kHz (1 sample, 576 = one MP3 frame, 8000 = one second).
void BM_LoopingStream(benchmark::State& state)
{
    const auto bytes = short_mp3(state);
    mix_blocks(state,
               [&](com::Folder& sources) { sources.push_back<audio::Mp3Source>(std::string("stream"), bytes, true); });
}
BENCHMARK(BM_LoopingStream)->ArgName("frames_8k")->Arg(1)->Arg(576)->Arg(8000)->Unit(benchmark::kMicrosecond);

// The same sounds decoded beforehand, looped by a buffered source at their own rate.
void BM_LoopingBuffer(benchmark::State& state)
{
    auto sound = std::make_shared<osi::AudioBuffer>();
    sound->frequency = short_rate;
    sound->channels = 1;
    sound->samples = short_sine(static_cast<std::size_t>(state.range(0)));
    mix_blocks(state, [&](com::Folder& sources) {
        sources.push_back<audio::BufferSource>(std::string("buffer"), sound, true);
    });
}
BENCHMARK(BM_LoopingBuffer)->ArgName("frames_8k")->Arg(1)->Arg(576)->Arg(8000)->Unit(benchmark::kMicrosecond);

// The one-second stream not looping, played again from its start whenever it has ended: what
// the looping stream's cost is measured against.
void BM_StreamPlayedAgain(benchmark::State& state)
{
    const auto bytes = short_mp3(state);
    audio::Mp3Source* stream = nullptr;
    mix_blocks(
        state,
        [&](com::Folder& sources) {
            stream = sources.push_back<audio::Mp3Source>(std::string("stream"), bytes, false);
        },
        [&] {
            if (stream->finished())
                stream->play();
        });
}
BENCHMARK(BM_StreamPlayedAgain)->ArgName("frames_8k")->Arg(8000)->Unit(benchmark::kMicrosecond);

// The audio system on the dummy driver, its device held so that only the benchmark drains.
struct Playback {
    Playback()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!sdl3::SDL_Init(sdl3::SDL_INIT_AUDIO))
            std::abort();
        com::set_root(root);
        auto* folder = root->push_back<com::Folder>(std::string("audio"));
        system = folder->push_back<audio::AudioSystem>();
        system->device().pause();
        processor = system->processor();
    }
    ~Playback()
    {
        root->clear();
        com::set_root(nullptr);
        delete root;
        sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_AUDIO);
    }
    com::Folder* root = new com::Folder("root");
    audio::AudioSystem* system = nullptr;
    audio::Processor* processor = nullptr;
};

void BM_ProcessorRound(benchmark::State& state)
{
    Playback playback;
    auto drain = [&] { playback.processor->queue().consume_all([](float) {}); };
    playback.processor->next_round();
    drain();
    const std::size_t before = allocation_counter::allocations.load();
    std::size_t queued = 0;
    for (auto _ : state) {
        playback.processor->next_round();
        queued += playback.processor->queued();
        drain();
    }
    state.counters["samples_per_round"] = static_cast<double>(queued) / static_cast<double>(state.iterations());
    // Counted over every thread; the paused device thread and the library's own timers included.
    state.counters["allocs_per_round"] =
        static_cast<double>(allocation_counter::allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProcessorRound)->Unit(benchmark::kMicrosecond);

void BM_DeviceCallback(benchmark::State& state)
{
    Playback playback;
    std::vector<float> chunk(1024, 0.25f);
    std::vector<float> block(1024);
    auto* bytes = reinterpret_cast<sdl3::Uint8*>(block.data());
    const std::size_t before = allocation_counter::allocations.load();
    for (auto _ : state) {
        state.PauseTiming();
        playback.processor->queue().push(chunk.data(), chunk.size());
        state.ResumeTiming();
        sdl3::test::fill_device_block(playback.system->device().stream(), bytes, 4096);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(allocation_counter::allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DeviceCallback)->Unit(benchmark::kMicrosecond);

// 10 x 10 rooms of 10 m joined by doors in every inner wall; source and listener in opposite
// corners.
struct RoomGrid {
    RoomGrid()
    {
        com::set_root(root);
        auto* folder = root->push_back<com::Folder>(std::string("audio"));
        system = folder->push_back<audio::SoundPropagationSystem>();
        frames = root->push_back<com::Folder>(std::string("frames"));
        audio::AudioSector* rooms[10][10];
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                rooms[i][j] = system->create_sector("room" + std::to_string(i * 10 + j));
                rooms[i][j]->set_half_extents({5, 5, 3});
                rooms[i][j]->find<com::Link>("frame.link")->set_target(frame_at({10.0f * i, 10.0f * j, 0}));
            }
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                if (i + 1 < 10)
                    door(rooms[i][j], rooms[i + 1][j], {10.0f * i + 5, 10.0f * j, 0}, {0.1f, 1, 1.5f});
                if (j + 1 < 10)
                    door(rooms[i][j], rooms[i][j + 1], {10.0f * i, 10.0f * j + 5, 0}, {1, 0.1f, 1.5f});
            }
        source = frame_at({-2, -2, 0});
        listener = frame_at({92, 92, 0});
    }
    ~RoomGrid()
    {
        root->clear();
        com::set_root(nullptr);
        delete root;
    }
    com::Frame* frame_at(const glm::vec3& position)
    {
        auto* frame = frames->push_back<com::Folder>("f" + std::to_string(frames->size()))->push_back<com::Frame>();
        frame->set_origin(position);
        return frame;
    }
    void door(audio::AudioSector* a, audio::AudioSector* b, const glm::vec3& centre, const glm::vec3& half)
    {
        audio::AudioPortal* portal = system->create_portal("door" + std::to_string(system->portal_list().size()));
        portal->find<com::Link>("sector_a.link")->set_target(a);
        portal->find<com::Link>("sector_b.link")->set_target(b);
        portal->find<com::Link>("frame.link")->set_target(frame_at(centre));
        portal->set_half_extents(half);
    }
    com::Folder* root = new com::Folder("root");
    com::Folder* frames = nullptr;
    audio::SoundPropagationSystem* system = nullptr;
    com::Frame* source = nullptr;
    com::Frame* listener = nullptr;
};

void BM_PropagateAcrossGrid(benchmark::State& state)
{
    RoomGrid grid;
    audio::PropagationPath path;
    for (auto _ : state) {
        path = grid.system->propagate(grid.source, grid.listener);
        benchmark::DoNotOptimize(path.transparency);
    }
    if (!path.found)
        state.SkipWithError("no path across the grid");
    state.counters["transparency"] = path.transparency;
}
BENCHMARK(BM_PropagateAcrossGrid)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
