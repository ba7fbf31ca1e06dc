// What the tree items add to the navigation work they drive.
//
// Usage: bench_nav_items [repeat=5] [rounds=600]
// generate: the benchmark terrain at the default settings, built directly by a pathfinder and
// through a navmesh item whose geometry folder links the terrain mesh (fastest of `repeat`
// builds each, the two in turns), and the item's gathering of its linked triangles alone.
// round: 64 agents crossing a flat 60 m ground (cell 0.5, dt 1/60) in an 8 x 8 formation,
// moved by a bare terrain crowd and by a terrain manager whose replan interval lies beyond the
// run (a round of each in turn); mean and median microseconds per round over `rounds` rounds, then the manager's rounds
// with the default replan interval of 0.5 s (one search per agent every 30 rounds).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/managers/terrain_navigation_manager.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/scene/scene_navigation.hpp"
#include "nav_terrain.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float dt = 1.0f / 60.0f;
constexpr int agent_count = 64;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double fastest_ms(int repeat, const std::function<void()>& work)
{
    double best = 1e300;
    for (int r = 0; r < repeat; ++r) {
        const auto t0 = Clock::now();
        work();
        best = std::min(best, ms_since(t0));
    }
    return best;
}

void generate_lines(nav::SceneNavigation& scene, int repeat)
{
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    if (!bench::read_terrain(bench::default_terrain_path(), "nav_items", vertices, indices))
        std::exit(1);
    const std::vector<std::uint8_t> areas(indices.size() / 3, nav::walkable_area_id);
    std::array<std::uint16_t, 64> flags{};
    flags[nav::walkable_area_id] = 1;
    nav::NavmeshPathfinder direct;
    nav::MeshDataFile* mesh = scene.create_mesh_data("terrain", vertices, indices);
    nav::NavmeshNode* node = scene.create_navmesh("terrain");
    node->geometry()->add_geometry(mesh, "walkable");
    // In turns, so that both see the same machine.
    double build_ms = 1e300, item_ms = 1e300;
    for (int r = 0; r < repeat; ++r) {
        build_ms = std::min(
            build_ms, fastest_ms(1, [&] { direct.generate(vertices, indices, areas, flags, nav::NavmeshSettings{}); }));
        item_ms = std::min(item_ms, fastest_ms(1, [&] { node->generate(); }));
    }
    const double gather_ms = fastest_ms(repeat, [&] {
        std::vector<float> v;
        std::vector<std::int32_t> i;
        std::vector<std::uint8_t> a;
        node->geometry()->collect_geometry(v, i, a, {{"walkable", nav::walkable_area_id}});
    });
    std::printf("nav_items generate triangles=%zu build_ms=%.3f item_ms=%.3f gather_ms=%.3f item_minus_build_ms=%.3f "
                "polygons=%zu/%zu\n",
                indices.size() / 3, build_ms, item_ms, gather_ms, item_ms - build_ms,
                node->pathfinder()->navmesh_data().polygons.size(), direct.navmesh_data().polygons.size());
}

glm::vec3 start_of(int i) { return {-25.0f + 3.0f * float(i % 8), -10.5f + 3.0f * float(i / 8), 0.0f}; }
glm::vec3 goal_of(int i) { return start_of(i) + glm::vec3(25.0f, 0.0f, 0.0f); }

struct RoundTimes {
    std::vector<double> us;
    double mean() const
    {
        double sum = 0.0;
        for (double u : us)
            sum += u;
        return sum / double(us.size());
    }
    double median() const
    {
        std::vector<double> sorted = us;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        return sorted[sorted.size() / 2];
    }
    void time(const std::function<void()>& round)
    {
        const auto t0 = Clock::now();
        round();
        us.push_back(ms_since(t0) * 1000.0);
    }
};

// A manager as the scene makes it, without the run loop's link: the bench calls its rounds.
nav::TerrainNavigationManager* walking_manager(nav::SceneNavigation& scene, nav::NavmeshNode* navmesh,
                                               float replan_interval)
{
    auto* manager = static_cast<com::Folder*>(scene.locate({"pathfinding", "terrain"}))
                        ->push_back<nav::TerrainNavigationManager>(std::string("manager"));
    manager->setup(replan_interval);
    for (int i = 0; i < agent_count; ++i)
        manager->add_agent("a" + std::to_string(i), start_of(i), navmesh, nav::AgentParams{})->request_move(goal_of(i));
    manager->crowd()->wait_for_pending_paths();
    return manager;
}

void drop_manager(nav::SceneNavigation& scene)
{
    static_cast<com::Folder*>(scene.locate({"pathfinding", "terrain"}))->clear();
}

void round_lines(nav::SceneNavigation& scene, int rounds)
{
    nav::MeshDataFile* ground =
        scene.create_mesh_data("ground", {-30, -30, 0, 30, -30, 0, 30, 30, 0, -30, 30, 0}, {0, 1, 2, 0, 2, 3});
    nav::NavmeshNode* navmesh = scene.create_navmesh("ground");
    navmesh->geometry()->add_geometry(ground, "walkable");
    navmesh->config()->settings().cell_size = 0.5f;
    navmesh->generate();

    // The same crossing twice, a round of each in turn, so that both see the same machine.
    nav::TerrainCrowd bare;
    for (int i = 0; i < agent_count; ++i) {
        const int slot = bare.add_agent(start_of(i), nav::AgentParams{});
        bare.set_pathfinder(slot, navmesh->pathfinder());
        bare.request_move(slot, goal_of(i));
    }
    bare.wait_for_pending_paths();
    nav::TerrainNavigationManager* manager = walking_manager(scene, navmesh, 1e9f);
    RoundTimes crowd, managed;
    for (int r = 0; r < rounds; ++r) {
        crowd.time([&] { bare.update(dt); });
        managed.time([&] { manager->advance(dt); });
    }
    drop_manager(scene);

    manager = walking_manager(scene, navmesh, 0.5f);
    RoundTimes replanning;
    for (int r = 0; r < rounds; ++r)
        replanning.time([&] { manager->advance(dt); });
    drop_manager(scene);

    std::printf("nav_items round agents=%d rounds=%d crowd_mean_us=%.2f crowd_median_us=%.2f manager_mean_us=%.2f "
                "manager_median_us=%.2f overhead_mean_us=%.2f overhead_median_us=%.2f replanning_mean_us=%.2f "
                "replanning_median_us=%.2f\n",
                agent_count, rounds, crowd.mean(), crowd.median(), managed.mean(), managed.median(),
                managed.mean() - crowd.mean(), managed.median() - crowd.median(), replanning.mean(),
                replanning.median());
}

} // namespace

int main(int argc, char** argv)
{
    const int repeat = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int rounds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 600;
    com::Folder root("root");
    auto* scene = root.push_back<nav::SceneNavigation>(std::string("bench"));
    generate_lines(*scene, repeat);
    round_lines(*scene, rounds);
    root.clear();
    return 0;
}
