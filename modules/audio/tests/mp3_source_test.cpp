// Streamed MP3 sources over bytes from outside: those that cannot play say so once and stop, and
// short loops play from memory instead of decoding their stream again every few frames.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/mp3_source.hpp"
#include "audio_world.hpp"
#include "mp3_encoder.hpp"

namespace audio::test {
namespace {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

constexpr unsigned block = 512;
constexpr unsigned mix_rate = 44100;
constexpr unsigned mix_channels = 2;

// A sine of the given frames, 8 kHz mono unless said, gapless: the decoder yields exactly these
// frames.
Bytes sine_mp3(std::size_t frames, mp3_encoder::Format format = {8000, 1, 32})
{
    std::vector<float> samples(frames * static_cast<std::size_t>(format.channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(0.3 * static_cast<double>(i / format.channels) + 0.4));
    return std::make_shared<const std::vector<std::uint8_t>>(mp3_encoder::encode(samples, format));
}

// An ID3v2 header declaring a tag of some 256 MB (the largest size its four 7-bit bytes can
// say) in a file of 110 bytes: no audio follows.
Bytes endless_tag()
{
    std::vector<std::uint8_t> bytes{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    bytes.resize(110, 0);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

bool silent(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float v) { return v == 0.0f; });
}

struct Mp3SourceTest : osi::test::AudioTest {
    ~Mp3SourceTest() override
    {
        root.clear();
        delete &root;
    }
    Mp3Source* source(Bytes bytes, bool looping, std::string file = {})
    {
        return root.push_back<Mp3Source>("s" + std::to_string(root.size()), std::move(bytes), looping, std::move(file));
    }
    // The samples of n blocks in a row.
    static std::vector<float> render(Mp3Source& source, std::size_t blocks, unsigned rate = mix_rate)
    {
        std::vector<float> all, one(std::size_t(block) * mix_channels);
        for (std::size_t i = 0; i < blocks; ++i) {
            source.render(one, block, rate, mix_channels);
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    }
    // Everything the stream holds at the mix's format, decoded whole.
    static std::vector<float> whole(const Bytes& bytes)
    {
        osi::MP3Decoder decoder;
        EXPECT_TRUE(decoder.open(*bytes, mix_rate, mix_channels));
        std::vector<float> all, part(std::size_t(block) * mix_channels);
        while (const std::size_t frames = decoder.read(part.data(), block))
            all.insert(all.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(frames * mix_channels));
        return all;
    }
    com::Folder& root = *new com::Folder("root");
};

TEST_F(Mp3SourceTest, BytesThatCannotPlaySayItOnceAndTheSourceStops)
{
    const struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"an ID3 header declaring 256 MB in 110 bytes", endless_tag(), "its 110 bytes hold no MP3 stream"},
        {"bytes that are no MP3", std::make_shared<const std::vector<std::uint8_t>>(4000, std::uint8_t(0x5A)),
         "hold no MP3 stream"},
        {"no bytes at all", std::make_shared<const std::vector<std::uint8_t>>(), "it has no bytes"},
        {"a null byte list", nullptr, "it has no bytes"},
        // Frames whose every sample is the encoder's delay and padding, which a gapless decoder drops.
        {"a stream of no samples", sine_mp3(0), "its stream yields no sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp3Source* broken = source(c.bytes, true, "sounds/broken.mp3");
        testing::internal::CaptureStderr();
        const std::vector<float> heard = render(*broken, 200);
        broken->play();
        render(*broken, 10);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(silent(heard));
        EXPECT_TRUE(broken->failed());
        EXPECT_TRUE(broken->finished());
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(said.starts_with("[audio] source \"" + broken->name() + "\" cannot play \"sounds/broken.mp3\": "))
            << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;

        // Another mix format is another try, said once more when it fails too.
        testing::internal::CaptureStderr();
        render(*broken, 10, 22050);
        const std::string again = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 1) << again;
    }
}

// A one-sample loop and a loop of one MP3 frame (576 samples at 8 kHz), both shorter than the
// kept length at the mix's rate: after one pass they play from memory, the first pass the
// stream's samples as a sound that does not loop plays them, then that pass repeated seamlessly.
TEST_F(Mp3SourceTest, AShortLoopIsDecodedOnceAndPlaysFromMemory)
{
    for (const std::size_t frames : {std::size_t(1), std::size_t(576)}) {
        SCOPED_TRACE(frames);
        const Bytes bytes = sine_mp3(frames);
        const std::size_t period = whole(bytes).size();
        ASSERT_GT(period, 0u);
        ASSERT_LE(period / mix_channels, detail::LoopCopy::limit_frames);
        const std::size_t pass_blocks = period / (block * mix_channels) + 1;
        const std::vector<float> once = render(*source(bytes, false), pass_blocks);

        Mp3Source* loop = source(bytes, true);
        const std::vector<float> heard = render(*loop, pass_blocks + 40);
        EXPECT_TRUE(loop->plays_from_memory());
        EXPECT_FALSE(loop->finished());
        for (std::size_t i = 0; i < period; ++i)
            ASSERT_EQ(heard[i], once[i]) << i;
        for (std::size_t i = period; i < heard.size(); ++i)
            ASSERT_EQ(heard[i], heard[i % period]) << i;

        // Played again: from the first frame of the copy.
        loop->play();
        const std::vector<float> replay = render(*loop, 1);
        for (std::size_t i = 0; i < replay.size(); ++i)
            ASSERT_EQ(replay[i], heard[i]) << i;
        // A mix of another rate drops the copy and decodes anew.
        EXPECT_FALSE(silent(render(*loop, 1, 22050)));
        EXPECT_FALSE(loop->failed());
    }
}

// Half a second at the mix's format is longer than the kept length: the loop goes back to its
// stream's start once a pass, and each pass plays the stream's samples again. (At the mix's own
// format, so no converter, which places its samples a little differently as the blocks fall.)
TEST_F(Mp3SourceTest, ALongLoopRewindsItsStreamOncePerPass)
{
    const Bytes bytes = sine_mp3(22050, {44100, 2, 64});
    const std::vector<float> once = whole(bytes);
    const std::size_t period = once.size();
    ASSERT_EQ(period, 22050u * mix_channels);
    ASSERT_GT(period / mix_channels, detail::LoopCopy::limit_frames);
    Mp3Source* loop = source(bytes, true);
    const std::vector<float> heard = render(*loop, 3 * (period / (block * mix_channels) + 1));
    EXPECT_FALSE(loop->plays_from_memory());
    EXPECT_FALSE(loop->finished());
    for (std::size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], once[i % period]) << i;
}

} // namespace
} // namespace audio::test
