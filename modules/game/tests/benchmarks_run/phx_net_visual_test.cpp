// The phx_net benchmark's visual mode, read back from the window: the server's world on the
// left, the client's on the right, each with its boxes, the red avatar and its own text line
// along the bottom of its half; with the big pile too, which stays within its half and never
// hides the avatar.

#include "benchmark_run.hpp"
#include "window_pixels.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "game/benchmarks/phx_net_benchmark.hpp"
#include "osi/gl.hpp"

namespace {

using game_testing::height;
using game_testing::Pixels;
using game_testing::width;
using game_testing::window_pixels;

struct HalfCounts {
    int avatar = 0;     // strongly red: the avatar's colour under any light
    int boxes = 0;      // warm, red over green over blue: the boxes' tan
    int edge_boxes = 0; // box pixels in the outermost columns of the half
};

constexpr int edge_columns = 4;

HalfCounts count_half(const Pixels& pixels, int from_x)
{
    HalfCounts counts;
    for (int y = 0; y < height; ++y)
        for (int x = from_x; x < from_x + width / 2; ++x) {
            const auto& p = pixels[std::size_t(y) * width + std::size_t(x)];
            const int r = p[0], g = p[1], b = p[2];
            counts.avatar += r > 120 && g * 2 < r && b * 2 < r;
            const bool box = r > 90 && g > r / 2 && g < r && b < g && b * 10 < r * 8;
            counts.boxes += box;
            counts.edge_boxes += box && (x < from_x + edge_columns || x >= from_x + width / 2 - edge_columns);
        }
    return counts;
}

// Where the light grey of the text lines falls along the window's bottom edge, by half. The
// lines lie below the framed arena, on the window's dark grey clear colour; the text's own 235
// blends into it at the edges, so only the bright middle of the glyphs is counted.
struct LineSpan {
    int pixels = 0;
    int first = width; // leftmost column with text
    int last = -1;     // rightmost column with text
};

constexpr int line_band = 44; // rows from the bottom: the lines' boxes and a margin

LineSpan line_span(const Pixels& pixels, int from_x)
{
    LineSpan span;
    for (int y = 0; y < line_band; ++y)
        for (int x = from_x; x < from_x + width / 2; ++x) {
            const auto& p = pixels[std::size_t(y) * width + std::size_t(x)];
            const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
            if (low >= 150 && high - low < 25) {
                ++span.pixels;
                span.first = std::min(span.first, x);
                span.last = std::max(span.last, x);
            }
        }
    return span;
}

// Over several looks: the fewest text pixels and the narrowest span seen. A body passing
// through the band can only widen one look's span, while a misplaced line is misplaced in
// every look.
void keep_narrowest(LineSpan& kept, const LineSpan& seen, bool first_look)
{
    kept.pixels = first_look ? seen.pixels : std::min(kept.pixels, seen.pixels);
    kept.first = first_look ? seen.first : std::max(kept.first, seen.first);
    kept.last = first_look ? seen.last : std::min(kept.last, seen.last);
}

// For a look at the picture: VORN_PHX_NET_SCREENSHOT names a PNG file to write.
void keep_screenshot(const Pixels& pixels)
{
    const char* file = std::getenv("VORN_PHX_NET_SCREENSHOT");
    if (!file)
        return;
    std::vector<std::uint8_t> rows(pixels.size() * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                rows[(std::size_t(height - 1 - y) * width + std::size_t(x)) * 4 + std::size_t(c)] =
                    pixels[std::size_t(y) * width + std::size_t(x)][std::size_t(c)];
    stbi_write_png(file, width, height, 4, rows.data(), width * 4);
}

TEST(PhxNetVisual, BothWorldsShowTheirBoxesAndTheAvatarSideBySide)
{
    const benchmark_run::WorkingDirectory directory;
    // The most of each seen in a few looks: the avatar may pass behind the pile at any one.
    HalfCounts server, client;
    LineSpan server_line, client_line;
    int round = 0;
    constexpr int first_look = 60, looks = 4, between = 30;
    const auto keep_most = [](HalfCounts& most, const HalfCounts& seen) {
        most.avatar = std::max(most.avatar, seen.avatar);
        most.boxes = std::max(most.boxes, seen.boxes);
    };
    EXPECT_EQ(benchmark_run::run([] { return std::make_unique<gam::PhxNetBenchmark>(); }, std::chrono::seconds(120),
                                 [&] {
                                     ++round;
                                     if (round >= first_look && (round - first_look) % between == 0 &&
                                         round < first_look + looks * between) {
                                         const Pixels pixels = window_pixels();
                                         if (round == first_look + between)
                                             keep_screenshot(pixels);
                                         keep_most(server, count_half(pixels, 0));
                                         keep_most(client, count_half(pixels, width / 2));
                                         keep_narrowest(server_line, line_span(pixels, 0), round == first_look);
                                         keep_narrowest(client_line, line_span(pixels, width / 2), round == first_look);
                                     }
                                     if (round == first_look + looks * between)
                                         osi::termination()->request();
                                 },
                                 {"--visual", "--variant", "2"}),
              0);
    EXPECT_GT(server.avatar, 50);
    EXPECT_GT(client.avatar, 50);
    EXPECT_GT(server.boxes, 2000);
    EXPECT_GT(client.boxes, 2000);
    // Each line starts a small margin in from its half's left edge, and the server's, short,
    // ends well before the middle: nothing of the client's line falls into the left half.
    EXPECT_GT(server_line.pixels, 100);
    EXPECT_GT(client_line.pixels, 100);
    EXPECT_LT(server_line.first, 40);
    EXPECT_LT(server_line.last, width * 3 / 8);
    EXPECT_GE(client_line.first, width / 2 + 4);
    EXPECT_LT(client_line.first, width / 2 + 40);
    EXPECT_FALSE(std::filesystem::exists(directory.path / "phx_net_benchmark.xml"));
}

TEST(PhxNetVisual, TheBigPileStaysInItsHalfAndLeavesTheAvatarInSight)
{
    // Variant 1: the 1,000 boxes. At every look, early while the pile falls and later once the
    // spheres have come in, both halves show the avatar's red, and no box reaches a half's side
    // edges.
    const benchmark_run::WorkingDirectory directory;
    std::vector<HalfCounts> server, client;
    int round = 0;
    constexpr int first_look = 30, looks = 5, between = 40;
    EXPECT_EQ(benchmark_run::run([] { return std::make_unique<gam::PhxNetBenchmark>(); }, std::chrono::seconds(180),
                                 [&] {
                                     ++round;
                                     if (round >= first_look && (round - first_look) % between == 0 &&
                                         round < first_look + looks * between) {
                                         const Pixels pixels = window_pixels();
                                         if (round == first_look + 2 * between)
                                             keep_screenshot(pixels);
                                         server.push_back(count_half(pixels, 0));
                                         client.push_back(count_half(pixels, width / 2));
                                     }
                                     if (round == first_look + looks * between)
                                         osi::termination()->request();
                                 },
                                 {"--visual", "--variant", "1"}),
              0);
    ASSERT_EQ(server.size(), std::size_t(looks));
    ASSERT_EQ(client.size(), std::size_t(looks));
    for (int look = 0; look < looks; ++look) {
        SCOPED_TRACE("look " + std::to_string(look));
        for (const HalfCounts& half : {server[std::size_t(look)], client[std::size_t(look)]}) {
            EXPECT_GT(half.avatar, 20);
            EXPECT_GT(half.boxes, 1000);
            EXPECT_EQ(half.edge_boxes, 0);
        }
    }
}

} // namespace
