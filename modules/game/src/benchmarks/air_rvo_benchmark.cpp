// Agents flying through a voxel volume inside a closed room, from a sphere around (0, 0, 15)
// to its opposite points.

#include <cmath>

#include "game/benchmarks/crowd_benchmarks.hpp"
#include "game/benchmarks/variant_list.hpp"
#include "game/debug/volume_debug_draw.hpp"
#include "math/constants.hpp"
#include "nav/crowd/volume_crowd.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/volume_node.hpp"
#include "nav/managers/volume_navigation_manager.hpp"
#include "nav/scene/scene_navigation.hpp"

namespace gam {

namespace {

// The sizes of these tables, three cells, five agent counts and four sample sets, must agree with
// the arithmetic in decompose_crowd_variant, which yields indices into them. Reordering a row
// changes what a variant number means, in the console line as well as in the report.
const CrowdReportFormat& air_format()
{
    static const CrowdReportFormat format{
        "air_rvo_bench",
        "air_rvo_benchmark.xml",
        "grid_gen_ms",
        {"rvo_lat", "rvo_lon", "rvo_rad"},
        {4.0f, 2.0f, 1.5f},
        {4, 8, 16, 32, 64},
        {{1, 3, 1}, {2, 5, 2}, {3, 8, 3}, {5, 12, 5}},
    };
    return format;
}

// The room from (-20, -20, -5) to (20, 20, 35), every face turned inwards.
void add_room(nav::SceneNavigation& scene, nav::VolumeNode& volume)
{
    // Corners 0 to 3 are the floor and 4 to 7 the ceiling, each ceiling corner four above the
    // floor corner below it.
    std::vector<float> vertices{-20, -20, -5, 20, -20, -5, 20, 20, -5, -20, 20, -5,
                                -20, -20, 35, 20, -20, 35, 20, 20, 35, -20, 20, 35};
    // Two triangles a face. The winding decides which way a face looks: 0, 1, 2 runs
    // counter-clockwise seen from above, so the floor's normal points up into the room.
    std::vector<std::int32_t> indices{0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 5, 1, 0, 4, 5,
                                      2, 6, 7, 2, 7, 3, 0, 3, 7, 0, 7, 4, 1, 5, 6, 1, 6, 2};
    volume.geometry()->add_geometry(scene.create_mesh_data("room", std::move(vertices), std::move(indices)),
                                    "walkable");
}

} // namespace

std::vector<int> AirRvoBenchmark::all_crowd_variants() { return all_variants(crowd_variant_count); }

AirRvoBenchmark::AirRvoBenchmark(std::vector<int> variants) : CrowdBenchmark(std::move(variants)) {}
AirRvoBenchmark::~AirRvoBenchmark() = default;

const CrowdReportFormat& AirRvoBenchmark::format() const { return air_format(); }

void AirRvoBenchmark::print_variant_line(int v, const CrowdVariant& parts) const
{
    const auto& f = air_format();
    const auto& s = f.sample_sets[std::size_t(parts.sample_set_index)];
    // Variants count from 1 on the console but from 0 in the code. The candidate count is the
    // product of the three samples, so {2, 5, 2} prints 20.
    log_line("[air_rvo_bench] variant %d/%d  cell=%.2f  agents=%d  rvo={%d,%d,%d} (%d cand.)%s\n", v + 1,
             crowd_variant_count, double(f.cell_sizes[std::size_t(parts.cell_index)]),
             f.agent_counts[std::size_t(parts.agent_count_index)], s[0], s[1], s[2], s[0] * s[1] * s[2], solver_note());
}

float AirRvoBenchmark::build(nav::SceneNavigation& scene, int v, const CrowdVariant& parts)
{
    const auto& f = air_format();
    const float cell = f.cell_sizes[std::size_t(parts.cell_index)];
    volume_ = scene.create_volume_nav("air_space");
    // The room has to be in the volume, and the settings below in place, before generate() reads
    // them.
    add_room(scene, *volume_);
    nav::VolumeSettings& settings = volume_->config()->settings();
    settings.cell_size = cell;
    settings.cell_height = cell;
    settings.agent_radius = 0.35f;
    // Only generate() is timed; making the room and the manager stays out of the reported figure.
    const Clock::time_point before = Clock::now();
    volume_->generate();
    const float generation_ms = elapsed_ms(before);
    manager_ = scene.create_volume_manager("air_bench_mgr", 0.5f);
    manager_->set_velocity_solver(velocity_solver());
    const auto& s = f.sample_sets[std::size_t(parts.sample_set_index)];
    manager_->set_rvo_samples(s[0], s[1], s[2]);
    if (context().visual) {
        volume_drawer_ = std::make_unique<VolumeDebugDraw>(volume_, "bench_vol_v" + std::to_string(v));
        volume_drawer_->show_volume(true, {0.2f, 0.6f, 1.0f});
    }
    return generation_ms;
}

// Points on a Fibonacci sphere of radius 10 around (0, 0, 15); the goal is the start mirrored
// through the centre.
void AirRvoBenchmark::start_and_goal(int i, int n, glm::vec3& start, glm::vec3& goal) const
{
    const float phi = (1.0f + std::sqrt(5.0f)) / 2.0f;
    // The half step keeps agents off the poles and spaces their heights evenly. With n = 4, agent
    // 0 has cos(theta) = 0.75 and a = 0, so it starts near (6.61, 0, 22.5) and heads for (-6.61,
    // 0, 7.5). n must be above 0.
    const float theta = std::acos(1.0f - 2.0f * (float(i) + 0.5f) / float(n));
    const float a = geometry::two_pi * float(i) / phi;
    const glm::vec3 d(std::sin(theta) * std::cos(a), std::sin(theta) * std::sin(a), std::cos(theta));
    start = glm::vec3(10.0f * d.x, 10.0f * d.y, 15.0f + 10.0f * d.z);
    // Every straight route is 20 m long and passes through the centre, so the agents all have to
    // avoid each other there.
    goal = glm::vec3(-10.0f * d.x, -10.0f * d.y, 15.0f - 10.0f * d.z);
}

std::string AirRvoBenchmark::agent_name(int v, int i) const
{
    return "bench_agent_v" + std::to_string(v) + "_" + std::to_string(i);
}

nav::AgentHandle* AirRvoBenchmark::add_agent(const std::string& name, const glm::vec3& start)
{
    nav::AgentParams params;
    // The radius equals settings.agent_radius in build(), so the volume is generated for the size
    // the agents have.
    params.radius = 0.35f;
    params.height = 1.8f;
    params.max_speed = 10.0f;
    params.neighbor_dist = 5.0f;
    return manager_->add_agent(name, start, volume_, params);
}

// Called by erase_scene() once the scene is gone; both pointers refer to objects of that scene and
// would dangle.
void AirRvoBenchmark::forget_navigation()
{
    volume_ = nullptr;
    manager_ = nullptr;
}

void AirRvoBenchmark::draw_debug()
{
    if (volume_drawer_)
        volume_drawer_->draw();
}

void AirRvoBenchmark::drop_debug() { volume_drawer_.reset(); }

// finish() calls this while the scene still exists, so that no path request is pending when its
// volume goes. The manager or its crowd may be absent, and then there is nothing to wait for.
void AirRvoBenchmark::before_scene_erase()
{
    if (manager_ && manager_->crowd())
        manager_->crowd()->wait_for_pending_paths();
}

} // namespace gam
