/*
 * Shared support for the audio tests: a fixture that brings SDL audio up once per suite, a check
 * that a call fails at a named precondition, and helpers that build or load sound bytes. Suites
 * derive from the fixture, so SDL is running before their first test and is released after their
 * last.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "osi/sdl3.hpp"
#include "utils/assumptions.hpp"

namespace osi::test {

// SDL's audio on the dummy driver unless the run chose another, for each suite.
struct AudioTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        // The final 0 means do not overwrite, so a driver already set in the environment wins. It
        // has to be set before SDL_Init, which picks the driver.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ASSERT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_AUDIO)) << sdl3::SDL_GetError();
    }
    static void TearDownTestSuite() { sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_AUDIO); }
};

// The call fails the precondition checked at that site, in the project's message shape.
inline void expect_assumption(const std::function<void()>& call, const std::string& site)
{
    // Only assumption_failure is caught; any other exception passes through and fails the test in
    // GoogleTest itself. The checks are non-fatal, so a caller looping over cases still runs the
    // rest.
    try {
        call();
        ADD_FAILURE() << "no failure, expected one at " << site;
    } catch (const assumption_failure& failure) {
        const std::string text = failure.what();
        const std::string tail = "{" + site + "} : Assumption failure.";
        EXPECT_TRUE(text.size() > tail.size() && text.ends_with(tail) && text.find("[") != std::string::npos) << text;
    }
}

// A 16-bit PCM WAV file of the given samples (interleaved).
inline std::vector<std::uint8_t> make_wav(const std::vector<std::int16_t>& samples, int rate, int channels)
{
    std::vector<std::uint8_t> out;
    // Writes the lowest byte first, as WAV requires: word(0x0102, 2) appends 02 then 01.
    auto word = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    auto tag = [&](const char* text) { out.insert(out.end(), text, text + 4); };
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36. Four samples give 8 data bytes and a size of 44.
    word(36 + data_bytes, 4);
    tag("WAVE");
    tag("fmt ");
    word(16, 4);
    word(1, 2); // PCM
    word(static_cast<std::uint32_t>(channels), 2);
    word(static_cast<std::uint32_t>(rate), 4);
    word(static_cast<std::uint32_t>(rate * channels * 2), 4);
    word(static_cast<std::uint32_t>(channels * 2), 2);
    word(16, 2);
    tag("data");
    word(data_bytes, 4);
    for (std::int16_t sample : samples)
        word(static_cast<std::uint16_t>(sample), 2);
    return out;
}

// A file that cannot be opened yields an empty vector, not an error, so callers notice it only
// when they use the bytes.
inline std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace osi::test
