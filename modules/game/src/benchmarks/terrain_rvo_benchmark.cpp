// Agents walking a flat navmesh, from a circle of radius 20 to its opposite points.

#include <cmath>

#include "game/benchmarks/crowd_benchmarks.hpp"
#include "math/constants.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/managers/terrain_navigation_manager.hpp"
#include "nav/scene/scene_navigation.hpp"

namespace gam {

namespace {

// Built on the first call and shared by reference afterwards. The indices in a CrowdVariant select
// entries from its cell size, agent count and sample set lists.
const CrowdReportFormat& terrain_format()
{
    static const CrowdReportFormat format{
        "terrain_rvo_bench",
        "terrain_rvo_benchmark.xml",
        "navmesh_gen_ms",
        {"rvo_angles", "rvo_radii"},
        {2.0f, 1.0f, 0.5f},
        {4, 8, 16, 32, 64},
        {{8, 2}, {16, 3}, {32, 4}, {64, 6}},
    };
    return format;
}

void add_ground(nav::SceneNavigation& scene, nav::NavmeshNode& navmesh)
{
    // An 80 by 80 square at z = 0, cut into two triangles that run counter-clockwise seen from
    // above. The starting circle of radius 20 lies well inside it.
    std::vector<float> vertices{-40, -40, 0, 40, -40, 0, 40, 40, 0, -40, 40, 0};
    navmesh.geometry()->add_geometry(scene.create_mesh_data("ground", std::move(vertices), {0, 1, 2, 0, 2, 3}),
                                     "walkable");
}

} // namespace

TerrainRvoBenchmark::TerrainRvoBenchmark(std::vector<int> variants) : CrowdBenchmark(std::move(variants)) {}
TerrainRvoBenchmark::~TerrainRvoBenchmark() = default;

const CrowdReportFormat& TerrainRvoBenchmark::format() const { return terrain_format(); }

void TerrainRvoBenchmark::print_variant_line(int v, const CrowdVariant& parts) const
{
    const auto& f = terrain_format();
    const auto& s = f.sample_sets[std::size_t(parts.sample_set_index)];
    // Variants are printed from 1, and the candidate count is the product of the two sample
    // numbers: {16, 3} gives 48.
    log_line("[terrain_rvo_bench] variant %d/%d  cell=%.2f  agents=%d  rvo={%d,%d} (%d cand.)%s\n", v + 1,
             crowd_variant_count, double(f.cell_sizes[std::size_t(parts.cell_index)]),
             f.agent_counts[std::size_t(parts.agent_count_index)], s[0], s[1], s[0] * s[1], solver_note());
}

// Prepares the navmesh first and the manager second, and keeps both for add_agent(). The returned
// milliseconds cover navmesh generation alone, not the setup around it.
float TerrainRvoBenchmark::build(nav::SceneNavigation& scene, int, const CrowdVariant& parts)
{
    const auto& f = terrain_format();
    const float cell = f.cell_sizes[std::size_t(parts.cell_index)];
    navmesh_ = scene.create_navmesh("ground_mesh");
    add_ground(scene, *navmesh_);
    nav::NavmeshSettings& settings = navmesh_->config()->settings();
    settings.cell_size = cell;
    // Follows the cell size, so cells of 2, 1 and 0.5 get heights of 1, 0.5 and 0.25.
    settings.cell_height = cell * 0.5f;
    settings.walkable_slope_angle = 45.0f;
    settings.agent_height = 1.8f;
    settings.agent_climb = 0.3f;
    settings.agent_radius = 0.35f;
    // The clock starts after all settings are in place and stops before the manager is made, so
    // neither counts towards the result.
    const Clock::time_point before = Clock::now();
    navmesh_->generate();
    const float generation_ms = elapsed_ms(before);
    manager_ = scene.create_terrain_manager("bench_mgr", 0.5f);
    manager_->set_rvo_enabled(true);
    manager_->set_velocity_solver(velocity_solver());
    const auto& s = f.sample_sets[std::size_t(parts.sample_set_index)];
    manager_->set_rvo_samples(s[0], s[1]);
    return generation_ms;
}

void TerrainRvoBenchmark::start_and_goal(int i, int n, glm::vec3& start, glm::vec3& goal) const
{
    // Spreads the agents evenly round the circle. With n = 4, agent 1 gets a quarter turn, starts
    // near (0, 20) and heads for (0, -20). n divides the angle, so it must be positive.
    const float a = geometry::two_pi * float(i) / float(n);
    start = glm::vec3(20.0f * std::cos(a), 20.0f * std::sin(a), 0.0f);
    goal = glm::vec3(-start.x, -start.y, 0.0f);
}

std::string TerrainRvoBenchmark::agent_name(int, int i) const { return "bench_agent_" + std::to_string(i); }

nav::AgentHandle* TerrainRvoBenchmark::add_agent(const std::string& name, const glm::vec3& start)
{
    nav::AgentParams params;
    // Radius and height repeat the agent size that build() gave the navmesh settings; change them
    // together, or the mesh is generated for a different agent.
    params.radius = 0.35f;
    params.height = 1.8f;
    params.max_speed = 10.0f;
    params.max_acceleration = 12.0f;
    params.neighbor_dist = 5.0f;
    params.time_horizon = 2.0f;
    return manager_->add_agent(name, start, navmesh_, params, {});
}

void TerrainRvoBenchmark::forget_navigation()
{
    // add_agent() uses both pointers, so it must not be called again until build() has set them
    // anew.
    navmesh_ = nullptr;
    manager_ = nullptr;
}

} // namespace gam
