// A generated tone played through the mixer: a 440 Hz sine source in the master mixer's
// sources, the processor run for one second of rounds, the device fed from its queue. With
// SDL_AUDIODRIVER=dummy (set here unless the caller chose a driver) no sound card is needed.
//
// Audio needs the osi module (its SDL adapter opens the device) and the audio boot, which makes
// "audio" with the master mixer and the processor that renders the mixer tree each round.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>

#include "audio/audio_system.hpp"
#include "audio/index.hpp"
#include "audio/mixer.hpp"
#include "audio/processor.hpp"
#include "com/folder.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/sdl3.hpp"

namespace {

// Writes a sine of the given frequency into every channel and counts the frames it made.
class Tone : public audio::SourceNode {
public:
    Tone(std::string name, float frequency) : SourceNode(std::move(name)), frequency_(frequency) {}
    void render(std::span<float> buffer, unsigned frames, unsigned rate, unsigned channels) override
    {
        for (unsigned f = 0; f < frames; ++f) {
            const float sample = 0.25f * std::sin(phase_);
            for (unsigned c = 0; c < channels; ++c)
                buffer[f * channels + c] = sample;
            phase_ = std::fmod(phase_ + 6.2831853f * frequency_ / float(rate), 6.2831853f);
        }
        frames_ += frames;
    }
    unsigned long frames() const { return frames_; }

private:
    float frequency_;
    float phase_ = 0.0f;
    unsigned long frames_ = 0;
};

} // namespace

int main()
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!sdl3::SDL_Init(sdl3::SDL_INIT_AUDIO)) {
        std::printf("audio: SDL's audio could not start: %s\n", sdl3::SDL_GetError());
        return 1;
    }
    auto* root = new com::Folder("root");
    com::set_root(root);
    osi::Config config;
    config.data_root = "data";
    osi::boot(root, config);
    audio::boot(root);

    audio::AudioSystem* system = audio::audio_system();
    auto* tone = system->master_mixer()->sources()->push_back<Tone>("tone", 440.0f);
    // The run loop would call the processor once a round; here 100 rounds of 10 ms.
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 100; ++round) {
        system->processor()->next_round();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (round + 1)));
    }
    const unsigned long frames = tone->frames();
    const int rate = system->frequency();

    audio::shutdown(root);
    osi::shutdown(root);
    root->clear();
    com::set_root(nullptr);
    delete root;
    sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_AUDIO);
    std::printf("audio: rendered %lu frames of a 440 Hz tone at %d Hz\n", frames, rate);
    return frames > 0 ? 0 : 1;
}
