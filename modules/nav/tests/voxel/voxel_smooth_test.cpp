/*
 * Checks how voxel paths are shortened, from the geometry of a single crossing point up to whole
 * searches under threads. Small hand-made grids come first, so the expected points and corridor
 * sizes can be stated exactly; random grids and VolumeAgent builds follow. Where a raw path is
 * searched, it goes through smoothing and in places on through straightening, and the tests
 * compare its end points and sample its segments against the grid. The last two tests hold
 * volume_search_mutex themselves to see which calls wait for it.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "nav/voxel/voxel_agent.hpp"
#include "nav/voxel/voxel_astar.hpp"
#include "nav/voxel/voxel_smooth.hpp"
#include "voxel_test_grids.hpp"

namespace nav {
namespace {

using test::make_grid;

// Every point of every segment, sampled far more finely than the line-of-sight test, lies in an
// open voxel.
void expect_segments_in_free_space(const VoxelGrid& g, const std::vector<glm::vec3>& path)
{
    // An empty or one-point path has no segment and passes here unchecked, so a caller that needs
    // a real path must check its size itself.
    for (std::size_t i = 1; i < path.size(); ++i)
        for (int k = 0; k <= 200; ++k) {
            // k runs from 0 to 200 inclusive, so both ends of the segment are sampled too, not
            // just its interior.
            const glm::vec3 p = path[i - 1] + (path[i] - path[i - 1]) * (float(k) / 200.0f);
            const glm::ivec3 v = g.world_to_voxel(p);
            // A failed ASSERT leaves only this helper; the calling test goes on with its next
            // statement.
            ASSERT_TRUE(g.is_open(v)) << "segment " << i << " sample " << k << " from " << path[i - 1].x << ","
                                      << path[i - 1].y << "," << path[i - 1].z << " to " << path[i].x << ","
                                      << path[i].y << "," << path[i].z << " voxel " << v.x << "," << v.y << "," << v.z;
        }
}

TEST(VoxelSmoothing, ShortAndStraightPaths)
{
    const VoxelGrid g = make_grid(10, 3, 3, [](int, int, int) { return true; });
    const std::vector<glm::vec3> two = {g.voxel_center(1, 1, 1), g.voxel_center(2, 2, 1)};
    // Two points leave nothing between them to drop, so the path must come back unchanged,
    // compared exactly.
    EXPECT_EQ(smooth_voxel_path(g, two), two);
    EXPECT_TRUE(smooth_voxel_path(g, {}).empty());
    std::vector<glm::vec3> line;
    for (int x = 0; x < 10; ++x)
        line.push_back(g.voxel_center(x, 1, 1));
    // Ten centres on one line, x from 0.25 to 4.75, collapse to the two ends.
    EXPECT_EQ(smooth_voxel_path(g, line), (std::vector<glm::vec3>{line.front(), line.back()}));
}

TEST(VoxelSmoothing, CrossingPointsLieOnTheSharedBoundary)
{
    const VoxelGrid g = make_grid(3, 3, 3, [](int, int, int) { return true; });
    // This is the centre of voxel (0, 0, 0), whose box runs from 0 to 0.5 on each axis. In the
    // first case x goes from 0.25 to 0.75 and meets the face x = 0.5 halfway, so y is 0.25 + 0.5 *
    // 0.25 = 0.375.
    const glm::vec3 a(0.25f, 0.25f, 0.25f);
    // Face: one moving axis; the others follow the line, clamped to the first voxel's box.
    EXPECT_EQ(crossing_point(g, a, {0.75f, 0.5f, 0.25f}, {0, 0, 0}, {1, 0, 0}), glm::vec3(0.5f, 0.375f, 0.25f));
    // Halfway along this steeper line y would be 0.25 + 0.5 * 1.75 = 1.125, beyond the first
    // voxel's top at 0.5, so the clamp decides the result.
    EXPECT_EQ(crossing_point(g, a, {0.75f, 2.0f, 0.25f}, {0, 0, 0}, {1, 0, 0}), glm::vec3(0.5f, 0.5f, 0.25f));
    // Moving down an axis crosses the first voxel's lower face.
    EXPECT_EQ(crossing_point(g, {0.75f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f}, {1, 0, 0}, {0, 0, 0}),
              glm::vec3(0.5f, 0.25f, 0.25f));
    // Edge: two moving axes at their boundaries, the fixed one along the line.
    EXPECT_EQ(crossing_point(g, a, {0.75f, 0.75f, 0.45f}, {0, 0, 0}, {1, 1, 0}), glm::vec3(0.5f, 0.5f, 0.35f));
    // Corner.
    EXPECT_EQ(crossing_point(g, a, {0.75f, 0.75f, 0.75f}, {0, 0, 0}, {1, 1, 1}), glm::vec3(0.5f, 0.5f, 0.5f));
    // With the same voxel twice no axis moves and only the clamp is left: 0.25 lies below the box
    // of (1, 1, 1), which starts at 0.5.
    EXPECT_EQ(crossing_point(g, a, a, {1, 1, 1}, {1, 1, 1}), glm::vec3(0.5f, 0.5f, 0.5f));
}

TEST(VoxelSmoothing, CornerGetsACrossingPointOnTheFace)
{
    // An L of free voxels: x = 0..2 at y = 0, then y = 1..2 at x = 2.
    const VoxelGrid g = make_grid(3, 3, 1, [](int x, int y, int) { return y == 0 || x == 2; });
    const std::vector<glm::vec3> path = {g.voxel_center(0, 0, 0), g.voxel_center(1, 0, 0), g.voxel_center(2, 0, 0),
                                         g.voxel_center(2, 1, 0), g.voxel_center(2, 2, 0)};
    const std::vector<glm::vec3> smooth = smooth_voxel_path(g, path);
    // Both ends and one turning point remain. The direct line from (0.25, 0.25) to (1.25, 1.25)
    // would pass y = 0.5 at x = 0.5, short of voxel (2, 0), which starts at x = 1.0; hence the
    // clamped x expected below.
    ASSERT_EQ(smooth.size(), 3u);
    EXPECT_EQ(smooth.front(), path.front());
    EXPECT_EQ(smooth.back(), path.back());
    // On the face y = 0.5 between (2, 0) and (2, 1), clamped into voxel (2, 0).
    EXPECT_EQ(smooth[1], glm::vec3(1.0f, 0.5f, 0.25f));
    expect_segments_in_free_space(g, smooth);
}

TEST(VoxelSmoothing, NeverShortcutsThroughVoxelsThePathDidNotVisit)
{
    // Open 6 x 6 layer; the path walks the rim from (0, 0) round to (0, 5).
    const VoxelGrid g = make_grid(6, 6, 1, [](int, int, int) { return true; });
    std::vector<glm::vec3> path;
    // The later loops start one voxel past each corner, so no voxel is listed twice: 6 + 5 + 5 =
    // 16 points.
    for (int x = 0; x <= 5; ++x)
        path.push_back(g.voxel_center(x, 0, 0));
    for (int y = 1; y <= 5; ++y)
        path.push_back(g.voxel_center(5, y, 0));
    for (int x = 4; x >= 0; --x)
        path.push_back(g.voxel_center(x, 5, 0));
    const VoxelCodeSet corridor = build_corridor(g, path);
    // Face steps add no neighbours, so the corridor holds just the 16 path voxels; a repeated
    // voxel would make the set smaller than the path.
    EXPECT_EQ(corridor.size(), path.size());
    const std::vector<glm::vec3> smooth = smooth_voxel_path(g, path);
    // The straight line from (0, 0) to (0, 5) is open in the grid, so a result of two points would
    // mean that the corridor was ignored.
    ASSERT_GT(smooth.size(), 2u);
    for (std::size_t i = 1; i < smooth.size(); ++i)
        for (int k = 0; k <= 100; ++k) {
            const glm::vec3 p = smooth[i - 1] + (smooth[i] - smooth[i - 1]) * (float(k) / 100.0f);
            const glm::ivec3 v = g.world_to_voxel(p);
            // The column x = 0 needs its own case: the path touched it only at y = 0 and y = 5,
            // while a plain rim test would also accept (0, 3).
            EXPECT_TRUE(v.x == 0 ? v.y == 0 || v.y == 5 : v.x == 5 || v.y == 0 || v.y == 5) << v.x << " " << v.y;
        }
}

TEST(VoxelSmoothing, DiagonalStepsWidenTheCorridor)
{
    const VoxelGrid g = make_grid(3, 3, 3, [](int x, int, int) { return x != 2; });
    const VoxelCodeSet corridor = build_corridor(g, {g.voxel_center(0, 0, 0), g.voxel_center(1, 1, 1)});
    // Both voxels, the three face neighbours and the three edge neighbours of the step.
    EXPECT_EQ(corridor.size(), 8u);
    // One of the edge neighbours: two of the step's three axes have moved.
    EXPECT_TRUE(corridor.count(voxel_code(0, 1, 1)));
    // Voxel (1, 2, 1) is open in the grid but not in the corridor, and the corridor is what counts
    // here.
    EXPECT_FALSE(g.line_of_sight(corridor, g.voxel_center(0, 0, 0), g.voxel_center(1, 2, 1)));
    EXPECT_TRUE(g.line_of_sight(corridor, g.voxel_center(0, 0, 0), g.voxel_center(1, 1, 1)));
}

TEST(VoxelSmoothing, RandomPathsKeepEndsAndStayInFreeSpace)
{
    // The fixed seed repeats the same generator sequence on each run, so a failing grid can be
    // reproduced.
    std::mt19937 rng(77u);
    int smoothed = 0;
    for (int n = 0; n < 30; ++n) {
        const VoxelGrid g = test::random_grid(rng, 12, 10, 6, n % 2 ? 0.3 : 0.15);
        // Without this guard an empty grid would make size() - 1 wrap round to a huge upper bound
        // for the index.
        if (g.free_codes.size() < 2)
            continue;
        std::uniform_int_distribution<std::size_t> pick(0, g.free_codes.size() - 1);
        for (int k = 0; k < 6; ++k) {
            const glm::vec3 a = g.voxel_center(voxel_from_code(g.free_codes[pick(rng)]));
            const glm::vec3 b = g.voxel_center(voxel_from_code(g.free_codes[pick(rng)]));
            const std::vector<glm::vec3> raw = astar_search(g, a, b);
            // Unreachable pairs, equal picks and direct neighbours give fewer than three points,
            // which leaves nothing to smooth.
            if (raw.size() < 3)
                continue;
            const std::vector<glm::vec3> smooth = smooth_voxel_path(g, raw);
            // This has to be an ASSERT, because front() and back() below are undefined on an empty
            // vector.
            ASSERT_GE(smooth.size(), 2u);
            EXPECT_LE(smooth.size(), raw.size());
            EXPECT_EQ(smooth.front(), raw.front());
            EXPECT_EQ(smooth.back(), raw.back());
            expect_segments_in_free_space(g, smooth);
            // Straightening takes the smoothed path, not the raw one, yet its ends are held
            // against the raw ends, so neither stage may shift them.
            const std::vector<glm::vec3> straight = straighten_voxel_path(g, smooth);
            EXPECT_LE(straight.size(), smooth.size());
            EXPECT_EQ(straight.front(), raw.front());
            EXPECT_EQ(straight.back(), raw.back());
            expect_segments_in_free_space(g, straight);
            ++smoothed;
        }
    }
    // At most 30 * 6 = 180 pairs are tried and skipped ones are not counted. The floor keeps the
    // test from passing with hardly any path checked.
    EXPECT_GT(smoothed, 60);
}

// Searches across an empty box fly straight whatever corridor the jump points walked; one
// round a wall keeps a corner and stays in free space.
TEST(VoxelStraightening, OpenBoxPathsHaveNoCornerAndWallsKeepOne)
{
    VolumeAgent box;
    box.build({-10, -10, -10, 10, 10, 10}, {0, 0, 0}, VolumeSettings{0.5f, 0.5f, 0.35f});
    // The cases are a skew line, the exact space diagonal, a line almost parallel to x and one
    // running mostly along y.
    struct Case {
        glm::vec3 start, goal;
    } cases[] = {{{-9, -3, 2}, {9, 4, -1}},
                 {{-8, -8, -8}, {8, 8, 8}},
                 {{-9, 0.3f, 0}, {9, -0.3f, 0.1f}},
                 {{0, -9, 5}, {1, 9, -6}}};
    for (const Case& c : cases) {
        // The raw path supplies the expected end points, so the test need not assume that they
        // equal the requested start and goal.
        const std::vector<glm::vec3> raw = box.find_path(c.start, c.goal);
        ASSERT_GE(raw.size(), 2u);
        const std::vector<glm::vec3> path = box.find_path_smooth(c.start, c.goal);
        ASSERT_EQ(path.size(), 2u) << c.start.x << " " << c.goal.x;
        EXPECT_EQ(path.front(), raw.front());
        EXPECT_EQ(path.back(), raw.back());
    }
    // A wall at x = 3 with one gap at y = 5: the straightened path keeps a corner by the gap.
    const VoxelGrid g = make_grid(10, 10, 1, [](int x, int y, int) { return x != 3 || y == 5; });
    // Start and goal both lie at y = 0 on opposite sides of the wall, so the route must climb to y
    // = 5 and return; no single segment can do that.
    const std::vector<glm::vec3> raw = astar_search(g, g.voxel_center(0, 0, 0), g.voxel_center(9, 0, 0));
    const std::vector<glm::vec3> straight = straighten_voxel_path(g, smooth_voxel_path(g, raw));
    EXPECT_GE(straight.size(), 3u);
    expect_segments_in_free_space(g, straight);
}

// A 10 by 10 square at z = 0, as x, y, z triples, cut into two triangles along the diagonal from
// vertex 0 to vertex 2.
const std::vector<float> square_vertices = {0, 0, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0};
const std::vector<std::int32_t> square_indices = {0, 1, 2, 0, 2, 3};

void build_square(VolumeAgent& agent)
{
    // Keeps what the build writes to stderr out of the test log. The capture must be ended by the
    // matching Get call, since only one can be active at a time.
    testing::internal::CaptureStderr();
    agent.build(square_vertices, square_indices, VolumeSettings{0.5f, 0.5f, 0.4f});
    testing::internal::GetCapturedStderr();
}

TEST(VolumeAgentQueries, PathsOverTheFlatSquare)
{
    VolumeAgent agent;
    // These two queries must come before build_square: they show that an agent without a grid
    // answers with an empty path.
    EXPECT_TRUE(agent.find_path({1, 1, 2}, {9, 9, 3}).empty());
    EXPECT_TRUE(agent.find_path_astar({1, 1, 2}, {9, 9, 3}).empty());
    build_square(agent);
    const glm::vec3 start(1.0f, 1.2f, 1.2f), goal(8.6f, 7.1f, 3.3f);
    const std::vector<glm::vec3> raw = agent.find_path(start, goal);
    const std::vector<glm::vec3> astar = agent.find_path_astar(start, goal);
    ASSERT_FALSE(raw.empty());
    ASSERT_FALSE(astar.empty());
    // The two searches may pass through different voxels, so only the lengths are compared, with a
    // tolerance for float sums.
    EXPECT_NEAR(test::path_length(raw), test::path_length(astar), 1e-3f); // open volume
    const std::vector<glm::vec3> smooth = agent.find_path_smooth(start, goal);
    EXPECT_EQ(smooth, agent.smooth_path(raw));
    ASSERT_GE(smooth.size(), 2u);
    EXPECT_LT(smooth.size(), raw.size());
    expect_segments_in_free_space(agent.grid(), smooth);
    // A target below the floor is 3 voxels from free space and still snaps.
    EXPECT_FALSE(agent.find_path(start, {5, 5, -0.1f}).empty());
    // About 2.9 units, or nearly six voxels, deeper than the target above: too far to snap, so
    // there is no path.
    EXPECT_TRUE(agent.find_path(start, {5, 5, -3.0f}).empty());
}

TEST(VolumeAgentQueries, UnbuiltAgentDoesNotWaitForTheLock)
{
    VolumeAgent agent;
    std::unique_lock<std::mutex> held(volume_search_mutex);
    // The call needs a thread of its own, as this one already owns the mutex. The async policy
    // forces that; a deferred task would not start until get().
    auto result = std::async(std::launch::async, [&] { return agent.find_path_smooth({0, 0, 0}, {1, 1, 1}); });
    // The 20 seconds are only an upper limit: wait_for returns as soon as the result is ready.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(result.get().empty());
}

TEST(VolumeAgentQueries, SmoothedSearchesAreSerialised)
{
    VolumeAgent agent, other;
    build_square(agent);
    build_square(other);
    const glm::vec3 start(1.2f, 1.2f, 1.2f), goal(8.8f, 8.1f, 3.4f);
    // Computed before any contention and used as the reference for both agents, which are built
    // from the same square.
    const std::vector<glm::vec3> expected = agent.find_path_smooth(start, goal);
    ASSERT_FALSE(expected.empty());
    {
        // While the lock is held elsewhere, a smoothed search of any agent cannot finish.
        std::unique_lock<std::mutex> held(volume_search_mutex);
        auto blocked = std::async(std::launch::async, [&] { return other.find_path_smooth(start, goal); });
        EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        // The lock must go before get(), or this thread would wait for a search that is itself
        // waiting for this thread.
        held.unlock();
        EXPECT_EQ(blocked.get(), expected);
    }
    // Many threads at once on two agents, beside unlocked searches on the same grids.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    // Odd t uses agent and even t uses other, four threads each. t is captured by value because
    // the loop changes it while the threads run.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            const VolumeAgent& a = t % 2 ? agent : other;
            for (int k = 0; k < 6; ++k) {
                if (a.find_path_smooth(start, goal) != expected)
                    ++mismatches;
                if (a.find_path(start, goal).empty())
                    ++mismatches;
            }
        });
    // Joining comes before the count is read and before the captured locals die; destroying a
    // thread that is still joinable would end the program.
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace nav
