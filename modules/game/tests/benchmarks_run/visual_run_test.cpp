// Visual mode of each benchmark, read back from the window: what the variant shows is on screen.
// Every case is its own process (the program options are made once a process).

#include "benchmark_run.hpp"
#include "window_pixels.hpp"

#include <array>
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "com/frame.hpp"
#include "game/benchmarks/crowd_benchmarks.hpp"
#include "game/benchmarks/nav_gen_benchmark.hpp"
#include "game/benchmarks/nav_path_scale_benchmark.hpp"
#include "game/benchmarks/nav_terrain_benchmark.hpp"
#include "game/debug/hue_color.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "nav/index.hpp"
#include "osi/gl.hpp"

namespace {

using game_testing::height;
using game_testing::Pixels;
using game_testing::width;
using game_testing::window_pixels;

// Pixels of an unlit colour, as debug lines are drawn.
int count_colour(const Pixels& pixels, const glm::vec3& colour)
{
    // The colour is brought to the buffer's 0 to 255 scale first: (0.2, 0.6, 1) becomes (51, 153,
    // 255). The tolerance of 3 on each channel absorbs rounding, and alpha is not compared.
    const glm::ivec3 rgb = glm::ivec3(glm::round(colour * 255.0f));
    int n = 0;
    for (const auto& p : pixels)
        n += std::abs(p[0] - rgb.r) <= 3 && std::abs(p[1] - rgb.g) <= 3 && std::abs(p[2] - rgb.b) <= 3;
    return n;
}

// Whether a pixel within two of the world point's projection is lit in the hue of a fully
// saturated colour: its full channels bright, its empty ones dark.
bool shows_hue(const Pixels& pixels, const glm::vec3& world, const glm::vec3& hue)
{
    // Reads the camera as it stands now, so the pixels must come from the same round, and the call
    // belongs inside a look, while the benchmark is still running.
    gfx::Camera* camera = gfx::camera_system()->get_active_camera();
    const glm::vec4 clip =
        camera->matrix_projection() * gfx::camera_system()->get_active_frame()->in() * glm::vec4(world, 1.0f);
    // A point level with the camera or behind it has no place in the picture; dividing by a
    // negative w would mirror it into view.
    if (clip.w <= 0.0f)
        return false;
    // Maps -1..1 to pixels: 0 gives column 512 of 1024. The y needs no flip, because -1 is the
    // bottom edge and window_pixels stores the bottom row first.
    const int x = int(std::floor((clip.x / clip.w + 1.0f) * 0.5f * width));
    const int y = int(std::floor((clip.y / clip.w + 1.0f) * 0.5f * height));
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Near the window's edge part of the 5 x 5 patch lies outside. An unchecked column
            // would index into the neighbouring row, an unchecked row past the buffer.
            if (x + dx < 0 || x + dx >= width || y + dy < 0 || y + dy >= height)
                continue;
            const auto& p = pixels[std::size_t(y + dy) * width + std::size_t(x + dx)];
            bool match = true;
            for (int c = 0; c < 3; ++c) {
                // A channel that is neither exactly 0 nor exactly 1 sets no condition: violet
                // (0.5, 0, 1) is judged by its dark green and bright blue alone. The wide limits
                // leave room for shading.
                if (hue[c] == 1.0f)
                    match = match && p[c] > 110;
                if (hue[c] == 0.0f)
                    match = match && p[c] < 70;
            }
            if (match)
                return true;
        }
    return false;
}

// Runs the benchmark in visual mode for variant 0 and calls `look` in round `at`. The run goes
// on for some rounds after, so that the path searches started at set-up have all returned.
template <class Benchmark>
int run_visual(std::function<std::unique_ptr<Benchmark>()> make, int at, std::function<void(Benchmark&)> look)
{
    // Set when the factory below runs, which is before the first round's callback needs it.
    // Ownership passes on with the returned pointer, so this one is good only while the run lasts.
    Benchmark* benchmark = nullptr;
    int round = 0;
    return benchmark_run::run(
        [&] {
            auto made = make();
            benchmark = made.get();
            return made;
        },
        std::chrono::seconds(120),
        [&] {
            ++round;
            if (round == at)
                look(*benchmark);
            // With `at` = 5 the look happens in round 5 and the end is requested in round 35. The
            // rounds are counted from 1.
            if (round == at + 30)
                osi::termination()->request();
        },
        {"--visual", "--variant", "0"});
}

} // namespace

// The look stores what it saw in locals, and the checks follow once the run is over. They start at
// 0, so a look that never happened fails them too. Of the four spheres the first and the last are
// sampled, at the places their frames hold in that round.
TEST(VisualRuns, AirVariantZeroShowsItsFourSpheresAndTheVolume)
{
    const benchmark_run::WorkingDirectory directory;
    int spheres_seen = 0, volume_pixels = 0;
    EXPECT_EQ(run_visual<gam::AirRvoBenchmark>(
                  [] { return std::make_unique<gam::AirRvoBenchmark>(); }, 5,
                  [&](gam::AirRvoBenchmark& b) {
                      const Pixels pixels = window_pixels();
                      // Guards the indices 0 and 3 below. Inside a lambda a failed ASSERT leaves
                      // the lambda and not the test, so the run still goes on to its normal end.
                      ASSERT_EQ(b.agents().size(), 4u);
                      // Red, and the violet (0.5, 0, 1) of the last.
                      spheres_seen += shows_hue(pixels, b.agents()[0].sphere_frame->origin(), gam::hue_color(0.0f));
                      spheres_seen += shows_hue(pixels, b.agents()[3].sphere_frame->origin(), gam::hue_color(0.75f));
                      volume_pixels = count_colour(pixels, {0.2f, 0.6f, 1.0f});
                  }),
              0);
    EXPECT_EQ(spheres_seen, 2);
    EXPECT_GT(volume_pixels, 200);
    EXPECT_FALSE(std::filesystem::exists(directory.path / "air_rvo_benchmark.xml"));
}

// The shown variant stands still while it is shown, then flies: every sphere leaves its start and
// every arrival is counted before the variant ends.
TEST(VisualRuns, AirVariantZeroMovesItsSpheresAndCountsEveryArrival)
{
    const benchmark_run::WorkingDirectory directory;
    // Watches every round instead of one, which run_visual does not offer, so the test keeps its
    // own pointer to the benchmark.
    gam::AirRvoBenchmark* benchmark = nullptr;
    std::vector<glm::vec3> starts;
    int moved_while_shown = 0, moved = 0, arrived = 0;
    bool ran = false;
    EXPECT_EQ(benchmark_run::run(
                  [&] {
                      auto made = std::make_unique<gam::AirRvoBenchmark>();
                      benchmark = made.get();
                      return made;
                  },
                  std::chrono::seconds(120),
                  [&] {
                      const auto& agents = benchmark->agents();
                      // The list is empty both before the variant is set up and after it has
                      // ended. `ran` tells the two apart: before, the round is skipped; after, the
                      // run is asked to stop.
                      if (agents.empty()) {
                          if (ran)
                              osi::termination()->request();
                          return;
                      }
                      // Taken in the first round that has agents, before any distance is measured,
                      // so every later round compares with the same starting points.
                      if (starts.empty())
                          for (const auto& agent : agents)
                              starts.push_back(agent.sphere_frame->origin());
                      // Agent 0 speaks for the whole variant here: it is still waiting and has no
                      // path yet.
                      const bool shown = agents[0].waiting && !agents[0].path_found;
                      int away = 0, done = 0;
                      for (std::size_t i = 0; i < agents.size(); ++i) {
                          // Half a unit of slack keeps small shifts from counting as having left
                          // the start.
                          away += glm::distance(agents[i].sphere_frame->origin(), starts[i]) > 0.5f;
                          done += agents[i].arrived;
                      }
                      if (shown)
                          moved_while_shown = std::max(moved_while_shown, away);
                      // The highest count of any single round is kept, since the agents are gone
                      // when the checks run. Reaching 4 therefore takes one round in which all
                      // four are away together; two now and two others later would give 2.
                      moved = std::max(moved, away);
                      arrived = std::max(arrived, done);
                      ran = true;
                  },
                  {"--visual", "--variant", "0"}),
              0);
    EXPECT_EQ(moved_while_shown, 0);
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(arrived, 4);
}

// Looks as early as round 2, because the spheres are sought at fixed points of the world and not
// where their frames are: each must still cover its point when the picture is taken.
TEST(VisualRuns, TerrainVariantZeroShowsItsSpheres)
{
    const benchmark_run::WorkingDirectory directory;
    int spheres_seen = 0, agents = 0;
    EXPECT_EQ(
        run_visual<gam::TerrainRvoBenchmark>([] { return std::make_unique<gam::TerrainRvoBenchmark>(); }, 2,
                                             [&](gam::TerrainRvoBenchmark& b) {
                                                 const Pixels pixels = window_pixels();
                                                 agents = int(b.agents().size());
                                                 // Agents 0 and 2 of 4: red at (20, 0), cyan at (-20, 0).
                                                 spheres_seen += shows_hue(pixels, {20, 0, 0}, gam::hue_color(0.0f));
                                                 spheres_seen += shows_hue(pixels, {-20, 0, 0}, gam::hue_color(0.5f));
                                             }),
        0);
    // Stays 0 if the look did not take place.
    EXPECT_EQ(agents, 4);
    EXPECT_EQ(spheres_seen, 2);
    EXPECT_FALSE(std::filesystem::exists(directory.path / "terrain_rvo_benchmark.xml"));
}

// The two colours, (0, 204, 51) and (51, 153, 255) in the buffer, lie much further apart than
// count_colour's tolerance, so no pixel can count for both. Only the picture is examined, hence
// the unnamed benchmark parameter.
TEST(VisualRuns, NavGenShowsTheNavmeshAndTheVolumeWire)
{
    const benchmark_run::WorkingDirectory directory;
    int navmesh_pixels = 0, volume_pixels = 0;
    EXPECT_EQ(run_visual<gam::NavGenBenchmark>([] { return std::make_unique<gam::NavGenBenchmark>(); }, 3,
                                               [&](gam::NavGenBenchmark&) {
                                                   const Pixels pixels = window_pixels();
                                                   navmesh_pixels = count_colour(pixels, {0.0f, 0.8f, 0.2f});
                                                   volume_pixels = count_colour(pixels, {0.2f, 0.6f, 1.0f});
                                               }),
              0);
    EXPECT_GT(navmesh_pixels, 200);
    EXPECT_GT(volume_pixels, 200);
    EXPECT_FALSE(std::filesystem::exists(directory.path / "nav_gen_benchmark.xml"));
}

// Each marker is sought at the benchmark's own point. The green of 0.5 in both hues merely tells
// shows_hue to leave that channel alone, which is why the odd markers match although their real
// green is 0.85.
TEST(VisualRuns, NavTerrainShowsTheWireAndAMarkerAtEveryPoint)
{
    const benchmark_run::WorkingDirectory directory;
    int wire_pixels = 0, markers_seen = 0, points = 0;
    EXPECT_EQ(run_visual<gam::NavTerrainBenchmark>(
                  [] { return std::make_unique<gam::NavTerrainBenchmark>(); }, 3,
                  [&](gam::NavTerrainBenchmark& b) {
                      const Pixels pixels = window_pixels();
                      wire_pixels = count_colour(pixels, {0.2f, 0.9f, 0.3f});
                      // Copied out because the benchmark is no longer at hand when the threshold
                      // is worked out below.
                      points = int(b.points().size());
                      // Even points orange, odd ones (0, 0.85, 1): red or blue full.
                      for (int j = 0; j < points; ++j)
                          markers_seen += shows_hue(pixels, b.points()[std::size_t(j)],
                                                    j % 2 == 0 ? glm::vec3(1, 0.5f, 0) : glm::vec3(0, 0.5f, 1));
                  }),
              0);
    // Enough pixels for a wire spread over the view; a few stray matches would not do.
    EXPECT_GT(wire_pixels, 200);
    // A few markers may stand behind a hill from the start pose.
    EXPECT_GE(markers_seen, points * 3 / 4);
    // Showing a variant must not leave a report behind.
    EXPECT_FALSE(std::filesystem::exists(directory.path / "nav_terrain_benchmark.xml"));
}

// The agents are sought at fixed points, the second 6 units above the first, so the look in round
// 4 relies on both still being there.
TEST(VisualRuns, PathScaleWorldZeroShowsItsWireAndAgents)
{
    const benchmark_run::WorkingDirectory directory;
    int wire_pixels = 0, agents_seen = 0;
    EXPECT_EQ(
        run_visual<gam::NavPathScaleBenchmark>([] { return std::make_unique<gam::NavPathScaleBenchmark>(); }, 4,
                                               [&](gam::NavPathScaleBenchmark&) {
                                                   const Pixels pixels = window_pixels();
                                                   wire_pixels = count_colour(pixels, {0.2f, 0.9f, 0.3f});
                                                   // Ground agent 0 (red) and air agent 0 (cyan) above it, R = 7.
                                                   agents_seen += shows_hue(pixels, {7, 0, 0}, gam::hue_color(0.0f));
                                                   agents_seen += shows_hue(pixels, {7, 0, 6}, gam::hue_color(0.5f));
                                               }),
        0);
    // A lower bar than the 200 pixels asked of the terrain's wire of the same colour.
    EXPECT_GT(wire_pixels, 50);
    EXPECT_EQ(agents_seen, 2);
}
