/*
 * Checks the mixer and its sources sample by sample, by calling mix and render directly with no
 * device and no booted audio module. Sources with known output, constants or ramps, go into a
 * mixer that sits in a throwaway folder tree, and the buffer that comes back is compared with
 * values worked out by hand. The same tree then serves buffer sources, their controls called by
 * name, and MP3 streams held against a whole decode. Sources keep their position between renders,
 * so the order of calls within a test decides what each expectation sees.
 */
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "audio/buffer_source.hpp"
#include "audio/mp3_source.hpp"
#include "osi/audio/audio_loader.hpp"
#include "audio/mixer.hpp"
#include "audio_world.hpp"

namespace audio::test {
namespace {

// Adds a constant instead of scaling, so the result tells whether the gain came before or after
// the effect.
struct AddOne : Process {
    AddOne() : Process("add_one") {}
    void process(std::span<float> buffer, unsigned frames, unsigned) override
    {
        // Mono and stereo callers here: the whole stereo length.
        for (unsigned i = 0; i < frames * 2; ++i)
            buffer[i] += 1.0f;
    }
};

// A mixer in a scratch tree, built by each case.
struct MixerTest : ::testing::Test {
    MixerTest() { mixer = root.push_back<Mixer>(std::string("mixer")); }
    ~MixerTest() override
    {
        // The folder owns the mixer and its sources; they go first, then the folder itself. The
        // mixer pointer only borrows.
        root.clear();
        delete &root;
    }
    // Initialised before the constructor body runs, which already pushes the mixer into it.
    com::Folder& root = *new com::Folder("root");
    Mixer* mixer = nullptr;
};

TEST_F(MixerTest, EdgeCasesGiveExactSamples)
{
    const struct {
        const char* name;
        std::function<void(Mixer&)> setup;
        unsigned frames;
        std::vector<float> buffer; // before the mix; its length is what the caller hands over
        // Where the buffer is longer than frames * 2, the tail shows how far mix writes: two
        // frames clear four samples and leave the fifth at 9.
        std::vector<float> expected;
    } cases[] = {
        {"silence without contributors", [](Mixer&) {}, 2, {9, 9, 9, 9, 9}, {0, 0, 0, 0, 9}},
        {"two sources add without clipping",
         [](Mixer& m) {
             // 0.75 + 0.75 = 1.5 has to come through above full scale.
             m.sources()->push_back<ConstantSource>(std::string("a"), 0.75f);
             m.sources()->push_back<ConstantSource>(std::string("b"), 0.75f);
         },
         1,
         {0, 0},
         {1.5f, 1.5f}},
        {"pitch 2 takes rendered frame 2i",
         [](Mixer& m) {
             // Ramp frame f holds 2f and 2f + 1, so output frames 0 to 3 take frames 0, 2, 4 and
             // 6: 0 1, 4 5, 8 9, 12 13.
             m.set_pitch(2.0f);
             m.sources()->push_back<RampSource>(std::string("ramp"));
         },
         4,
         std::vector<float>(8),
         {0, 1, 4, 5, 8, 9, 12, 13}},
        {"pitch 0.5 reads positions 0, 0.5, 1, 1.5",
         [](Mixer& m) {
             // Position 0.5 lies halfway between frames (0, 1) and (2, 3), giving (1, 2). Position
             // 1.5 would need a third frame; the last one, (2, 3), is held instead of blending
             // towards (4, 5).
             m.set_pitch(0.5f);
             m.sources()->push_back<RampSource>(std::string("ramp"));
         },
         4,
         std::vector<float>(8),
         {0, 1, 1, 2, 2, 3, 2, 3}},
        {"gain applies after the effects",
         [](Mixer& m) {
             // (1 + 1) * 0.25 = 0.5; with the gain ahead of the effect it would be 1 * 0.25 + 1 =
             // 1.25.
             m.set_gain(0.25f);
             m.sources()->push_back<ConstantSource>(std::string("one"), 1.0f);
             m.effects()->push_back<AddOne>();
         },
         1,
         {0, 0},
         {0.5f, 0.5f}},
        {"a disabled mixer clears the whole buffer",
         [](Mixer& m) {
             m.sources()->push_back<ConstantSource>(std::string("one"), 1.0f);
             // Unlike the silent mix of the first case, a disabled one clears past the requested
             // frame: all five samples become 0.
             m.set_enabled(false);
         },
         1,
         {7, 7, 7, 7, 7},
         {0, 0, 0, 0, 0}},
        {"children come first and other kinds are skipped",
         [](Mixer& m) {
             // The child's ramp gives 10, 11, 12, 13, halved by its own gain to 5, 5.5, 6, 6.5;
             // the parent's constant 1 is added on top.
             Mixer* child = m.add_child("child");
             child->sources()->push_back<RampSource>(std::string("ramp"), 10.0f);
             child->set_gain(0.5f);
             // Plain folders may sit in these lists, so mix has to pass over items that are no
             // mixer or no source.
             m.children()->push_back<com::Folder>(std::string("not a mixer"));
             m.sources()->push_back<com::Folder>(std::string("not a source"));
             m.sources()->push_back<ConstantSource>(std::string("one"), 1.0f);
         },
         2,
         std::vector<float>(4),
         {6.0f, 6.5f, 7.0f, 7.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh mixer, so no pitch, gain or source carries over. The old
        // pointer dangles until the next line replaces it.
        root.erase("mixer");
        mixer = root.push_back<Mixer>(std::string("mixer"));
        c.setup(*mixer);
        std::vector<float> buffer = c.buffer;
        mixer->mix(buffer, c.frames, 44100, 2);
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST_F(MixerTest, SettersClampAndChildrenComeAndGo)
{
    // Pitch is held to 0.5 to 2 and gain to 0 to 1; 1.3 lies inside its range and is stored
    // unchanged.
    const struct {
        bool pitch;
        float in, stored;
    } cases[] = {{true, 3.0f, 2.0f}, {true, 0.1f, 0.5f}, {true, 1.3f, 1.3f}, {false, 1.5f, 1.0f}, {false, -1.0f, 0.0f}};
    for (const auto& c : cases) {
        if (c.pitch)
            mixer->set_pitch(c.in);
        else
            mixer->set_gain(c.in);
        EXPECT_EQ(c.pitch ? mixer->pitch() : mixer->gain(), c.stored) << c.in;
    }
    EXPECT_EQ(names(*mixer), (std::vector<std::string>{"sources", "effects", "children"}));
    Mixer* child = mixer->add_child("music");
    EXPECT_EQ(mixer->child("music"), child);
    EXPECT_EQ(mixer->child("none"), nullptr);
    // Erasing null is allowed and does nothing.
    mixer->erase_child(nullptr);
    mixer->erase_child(child);
    // Looked up by name, since the child pointer is no longer valid after the erase.
    EXPECT_EQ(mixer->child("music"), nullptr);
}

// Samples are interleaved by channel. The frequency equals the rate the tests render at, so
// samples come out unchanged, without resampling.
std::shared_ptr<const osi::AudioBuffer> sound(std::vector<float> samples, int channels)
{
    auto buffer = std::make_shared<osi::AudioBuffer>();
    buffer->samples = std::move(samples);
    buffer->frequency = 44100;
    buffer->channels = channels;
    return buffer;
}

TEST_F(MixerTest, BufferSourcePlaysOnceOrLoops)
{
    auto* once = mixer->sources()->push_back<BufferSource>(std::string("once"), sound({1, 2, 3}, 1));
    std::vector<float> out(10);
    once->render(out, 5, 44100, 2);
    // Mono spread over both channels, then silence after the end.
    EXPECT_EQ(out, (std::vector<float>{1, 1, 2, 2, 3, 3, 0, 0, 0, 0}));
    EXPECT_TRUE(once->finished());

    // Two stereo frames fill five by wrapping: two full passes and the first frame of a third.
    auto* loop = mixer->sources()->push_back<BufferSource>(std::string("loop"), sound({1, -1, 2, -2}, 2), true);
    std::vector<float> looped(10);
    loop->render(looped, 5, 44100, 2);
    EXPECT_EQ(looped, (std::vector<float>{1, -1, 2, -2, 1, -1, 2, -2, 1, -1}));
    EXPECT_FALSE(loop->finished());

    // Through the mixer: both play at once.
    once->rewind();
    // Both have to return to their start: the first had ended, the loop had stopped one frame into
    // a pass. Together they give 1 + 1, 1 - 1, 2 + 2, 2 - 2.
    loop->rewind();
    std::vector<float> mixed(4);
    mixer->mix(mixed, 2, 44100, 2);
    EXPECT_EQ(mixed, (std::vector<float>{2, 0, 4, 0}));
}

TEST_F(MixerTest, StereoIntoAMonoMixIsTheAverageOfBothChannels)
{
    // Frames (1, 3) and (-2, 0) average to 2 and -1.
    auto* source = mixer->sources()->push_back<BufferSource>(std::string("stereo"), sound({1, 3, -2, 0}, 2));
    std::vector<float> out(2);
    source->render(out, 2, 44100, 1);
    EXPECT_EQ(out, (std::vector<float>{2, -1}));
}

// Gain and pan, pause and stop, each reached by name as a script calls them.
TEST_F(MixerTest, SourcesHaveTheirOwnGainPanPauseAndStop)
{
    // Looping ones never run out, so each rendered frame reads directly as the left and right
    // gain.
    auto* source = mixer->sources()->push_back<BufferSource>(std::string("s"), sound({1, 1, 1, 1, 1, 1}, 2), true);
    const auto call = [&](const std::string& name, std::vector<com::Reflection::ValuePtr> args = {}) {
        source->functions().at(name).call(args);
    };
    const auto render = [&] {
        std::vector<float> out(2);
        source->render(out, 1, 44100, 2);
        return out;
    };
    call("set_gain", {std::make_shared<com::Reflection::ValueFLOAT>(0.5f)});
    EXPECT_EQ(render(), (std::vector<float>{0.5f, 0.5f}));
    // Pan to the right lowers only the left side: 0.5 gain * (1 - 0.5) = 0.25, while the right
    // keeps 0.5.
    call("set_pan", {std::make_shared<com::Reflection::ValueFLOAT>(0.5f)});
    EXPECT_EQ(render(), (std::vector<float>{0.25f, 0.5f}));
    // Clamped to -1, fully left: the right side falls silent. This pan stays set through the rest
    // of the test.
    call("set_pan", {std::make_shared<com::Reflection::ValueFLOAT>(-3.0f)});
    EXPECT_EQ(source->pan(), -1.0f);
    EXPECT_EQ(render(), (std::vector<float>{0.5f, 0.0f}));
    source->set_gain(2.0f);
    EXPECT_EQ(source->gain(), 1.0f);

    // A paused source gives silence without moving on, so resume continues from the same place.
    const double at = source->position();
    call("pause");
    EXPECT_EQ(render(), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(source->position(), at);
    call("resume");
    EXPECT_EQ(render(), (std::vector<float>{1.0f, 0.0f}));
    // Stopping finishes even a looping source; play then clears that and starts from position 0,
    // keeping gain and pan.
    call("stop");
    EXPECT_TRUE(source->finished());
    EXPECT_EQ(render(), (std::vector<float>{0.0f, 0.0f}));
    call("play");
    EXPECT_FALSE(source->finished());
    EXPECT_EQ(source->position(), 0.0);
    EXPECT_EQ(render(), (std::vector<float>{1.0f, 0.0f}));
}

// A file that cannot be opened gives an empty list, which the caller has to check for.
std::shared_ptr<const std::vector<std::uint8_t>> file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                             std::istreambuf_iterator<char>());
}

// The stream plays what load_mp3 decodes whole, block by block, then ends; played again it
// starts over.
TEST_F(MixerTest, AStreamedMp3PlaysWhatTheWholeDecodeHolds)
{
    const auto bytes = file_bytes(test_paths::source_dir() + "/data/sounds/sine_44100_stereo.mp3");
    ASSERT_FALSE(bytes->empty());
    // Decoded to the same rate and channel count as the renders below, so samples can be compared
    // one to one.
    const osi::AudioBuffer whole = osi::AudioLoader::load_mp3(*bytes, 44100, 2, osi::AudioFormat::F32);
    // One block holds 1024 samples, so the stream needs at least two and has to carry on correctly
    // between them.
    ASSERT_GT(whole.samples.size(), 2000u);
    auto* stream = mixer->sources()->push_back<Mp3Source>(std::string("music"), bytes);
    std::vector<float> streamed, block(2 * 512);
    while (!stream->finished()) {
        stream->render(block, 512, 44100, 2);
        streamed.insert(streamed.end(), block.begin(), block.end());
        // Bounds the loop, which would otherwise hang if the stream never reported its end.
        ASSERT_LT(streamed.size(), 4 * whole.samples.size()) << "the stream never ends";
    }
    // Whole blocks are collected, so the stream may run longer than the decode; the surplus has to
    // be silence.
    ASSERT_GE(streamed.size(), whole.samples.size());
    for (std::size_t i = 0; i < whole.samples.size(); ++i)
        ASSERT_EQ(streamed[i], whole.samples[i]) << i;
    for (std::size_t i = whole.samples.size(); i < streamed.size(); ++i)
        ASSERT_EQ(streamed[i], 0.0f) << i;
    stream->play();
    stream->render(block, 512, 44100, 2);
    EXPECT_EQ(std::vector<float>(block.begin(), block.begin() + 16),
              std::vector<float>(whole.samples.begin(), whole.samples.begin() + 16));

    // Bytes that are no MP3: silence, finished at once, no exception in the mix.
    auto* broken = mixer->sources()->push_back<Mp3Source>(
        std::string("broken"), std::make_shared<const std::vector<std::uint8_t>>(4000, std::uint8_t(0x5A)));
    broken->render(block, 512, 44100, 2);
    EXPECT_TRUE(broken->finished());
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; }));
    // The whole decode reports the same bytes by throwing, where the source only goes silent.
    EXPECT_THROW(osi::AudioLoader::load_mp3(std::vector<std::uint8_t>(4000, 0x5A), 44100, 2, osi::AudioFormat::F32),
                 assumption_failure);
}

} // namespace
} // namespace audio::test
