#pragma once

// Straight-path queries on the terrain's navmesh between every pair of a point list, for ten
// cell sizes; the default benchmark.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/benchmarks/visuals.hpp"
#include "game/shell/scene.hpp"

namespace nav {
struct SceneNavigation;
class NavmeshNode;
} // namespace nav

namespace gam {

class NavmeshDebugDraw;

struct TerrainPathSample {
    float time_us = 0.0f;
    int waypoints = 0;
    float length = 0.0f;
};

struct TerrainVariant {
    float cell_size = 0.0f;
    float cell_height = 0.0f;
    float generation_ms = 0.0f;
    int edge_count = 0;
    std::vector<TerrainPathSample> paths;
};

inline constexpr int terrain_cell_count = 10;
float terrain_cell_size(int index);
// Every pair is searched, so the list is bounded: 4,096 points are 8.4 million queries a cell size.
inline constexpr std::size_t max_terrain_points = 4096;
// n (n - 1) / 2, in 64 bits.
std::uint64_t terrain_pair_count(std::size_t points);
// The summed distance between consecutive points; 0 for fewer than two.
float path_length(const std::vector<glm::vec3>& path);

class NavTerrainBenchmark : public Scene {
public:
    static constexpr const char* default_points_file = "navmesh_points.txt";

    // The cell sizes to run headless (indices into the table, all by default) and the point list,
    // below the data root unless absolute.
    explicit NavTerrainBenchmark(std::vector<int> cell_indices = all_cell_indices(),
                                 std::string points_file = default_points_file);
    ~NavTerrainBenchmark() override;
    static std::vector<int> all_cell_indices();

    void start(const SceneContext& context) override;
    void stop() override;
    void update() override;

    const std::vector<TerrainVariant>& results() const noexcept { return results_; }
    const std::vector<glm::vec3>& points() const noexcept { return points_; }

private:
    enum class State { run_variant, finish_variant, write_report, draw, idle };

    void run_variant();
    void finish_variant();
    void write_report();
    void set_up_visuals();

    std::vector<int> cell_indices_;
    std::string points_file_;
    State state_ = State::idle;
    std::size_t position_ = 0; // into cell_indices_
    SceneContext context_;
    nav::SceneNavigation* scene_nav_ = nullptr;
    nav::NavmeshNode* navmesh_ = nullptr;
    std::vector<glm::vec3> points_;
    std::vector<TerrainPathSample> paths_;
    std::vector<TerrainVariant> results_;
    std::unique_ptr<NavmeshDebugDraw> navmesh_drawer_;
    detail::VisualList visuals_;
    float gen_ms_ = 0.0f;
    int edges_ = 0;
};

} // namespace gam
