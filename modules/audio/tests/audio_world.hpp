#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The osi audio tests' check of failure texts.
#include "../../osi/tests/audio/audio_fixture.hpp"
#include "audio/audio_system.hpp"
#include "audio/index.hpp"
#include "audio/mixer.hpp"
#include "audio/processor.hpp"
#include "com/folder.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/sdl3.hpp"
#include "utils/assumptions.hpp"
#include "test_paths.hpp"

namespace audio::test {

// The osi module over the repository's data folder and SDL's audio, on the dummy driver unless
// the run chose another. The audio module itself is booted by each test (or by AudioWorld).
struct OsiWorld : ::testing::Test {
    OsiWorld()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        sdl_ready = sdl3::SDL_Init(sdl3::SDL_INIT_AUDIO);
        com::set_root(root);
        config.data_root = test_paths::source_dir() + "/data";
        osi::boot(root, config);
    }
    ~OsiWorld() override
    {
        audio::shutdown(root);
        osi::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
        sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_AUDIO);
    }

    com::Folder* root = new com::Folder("root");
    osi::Config config;
    bool sdl_ready = false;
};

struct AudioWorld : OsiWorld {
    AudioWorld()
    {
        audio::boot(root);
        system = audio_system();
    }
    AudioSystem* system = nullptr;
};

// Writes value (frame * channels + channel) + offset: every sample tells where it stands.
struct RampSource : SourceNode {
    explicit RampSource(std::string name, float offset = 0.0f) : SourceNode(std::move(name)), offset(offset) {}
    void render(std::span<float> buffer, unsigned frames, unsigned, unsigned channels) override
    {
        for (unsigned i = 0; i < frames * channels; ++i)
            buffer[i] = static_cast<float>(next++) + offset;
    }
    std::size_t next = 0;
    float offset;
};

struct ConstantSource : SourceNode {
    ConstantSource(std::string name, float value) : SourceNode(std::move(name)), value(value) {}
    void render(std::span<float> buffer, unsigned frames, unsigned, unsigned channels) override
    {
        std::fill_n(buffer.begin(), frames * channels, value);
    }
    float value;
};

inline std::vector<std::string> names(const com::Folder& folder)
{
    std::vector<std::string> out;
    for (const com::ContextItem* item : folder.items())
        out.push_back(item->name());
    return out;
}

using osi::test::expect_assumption;

} // namespace audio::test
