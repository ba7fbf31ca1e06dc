/*
 * Measures how navmesh builds, volume builds and first path requests scale with world size, on
 * square worlds with a grid of pillars. update() runs a state machine, one step per call: set up a
 * world, poll its agents until their paths arrive or a time limit passes, record and remove the
 * world, then go on to the next or write the report. In each world 20 ground agents and 20 air
 * agents start on a circle and head for the opposite side. The first two worlds are run but not
 * recorded. A visual run sets up one world and keeps polling and drawing it until stop().
 */
#include "game/benchmarks/nav_path_scale_benchmark.hpp"

#include <array>
#include <cmath>

#include "game/benchmarks/navigation_scene.hpp"
#include "game/benchmarks/variant_list.hpp"
#include "game/debug/hue_color.hpp"
#include "game/debug/navmesh_debug_draw.hpp"
#include "game/debug/volume_debug_draw.hpp"
#include "game/glb/mesh_shapes.hpp"
#include "game/reports/xml_report.hpp"
#include "game/shell/run_end.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/index.hpp"
#include "math/constants.hpp"
#include "nav/crowd/agent_handle.hpp"
#include "nav/index.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/items/volume_node.hpp"
#include "nav/managers/terrain_navigation_manager.hpp"
#include "nav/managers/volume_navigation_manager.hpp"
#include "nav/scene/navigation_system.hpp"
#include "nav/scene/scene_navigation.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace gam {

namespace {

constexpr const char* tag = "nav_path_scale";
constexpr const char* scene_name = "nav_path_scale_bench";
// Half the edge length of each world in metres, indexed by world number, so world 2 with 20 is 40
// m wide.
constexpr std::array<float, path_scale_world_count> half_sizes{10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75};
constexpr int agents_per_kind = 20;
constexpr float pillar_clearance_squared = 6.7599993f; // 2.6 squared in float
constexpr float progress_interval_ms = 2000.0f;
const std::vector<std::string> game_path{"game"};

// Worlds 0 and 1 go through the same steps as the rest, but log less and leave no result, so
// first-use costs do not fall on the measured worlds.
bool warm_up(int world) { return world < 2; }

// Spreads the agents evenly, 18 degrees apart: i = 0 lies at (radius, 0) and i = 5 at about (0,
// radius). As the count is even, the point opposite to i is the spawn of i + 10, so one agent's
// goal is another's start.
glm::vec2 spawn_point(float radius, int i)
{
    const float a = geometry::two_pi * float(i) / float(agents_per_kind);
    return {radius * std::cos(a), radius * std::sin(a)};
}

void write_navmesh_settings(nav::NavmeshNode& navmesh)
{
    nav::NavmeshSettings& s = navmesh.config()->settings();
    // write_report() states this cell size as a literal 1.0, so a change here or in the volume
    // settings has to be made there too.
    s.cell_size = 1.0f;
    s.cell_height = 1.0f;
    s.agent_radius = 0.35f;
    s.agent_height = 1.8f;
    s.agent_climb = 0.3f;
    s.walkable_slope_angle = 45.0f;
    s.max_simplification_error = 1.5f;
    s.max_edge_len = 12.0f;
    s.min_region_area = 5.0f;
    s.merge_region_area = 10.0f;
}

void write_volume_settings(nav::VolumeNode& volume)
{
    nav::VolumeSettings& s = volume.config()->settings();
    s.cell_size = 1.0f;
    s.cell_height = 1.0f;
    s.agent_radius = 0.5f;
}

nav::AgentParams agent_params()
{
    nav::AgentParams params;
    params.radius = 0.35f;
    params.height = 1.8f;
    params.max_speed = 1.0f;
    params.neighbor_dist = 5.0f;
    return params;
}

void print_waypoints(const std::vector<glm::vec3>& path)
{
    for (std::size_t k = 0; k < path.size(); ++k)
        log_line("  [%2d] (%.2f, %.2f, %.2f)\n", int(k), double(path[k].x), double(path[k].y), double(path[k].z));
}

int found_count(const std::vector<PathScaleAgent>& agents)
{
    int n = 0;
    for (const PathScaleAgent& agent : agents)
        n += agent.path_found || agent.failed;
    return n;
}

// Writes one element per agent and then a summary. The average covers only agents that got a path:
// with 18 of 20 found and a sum of 36 ms, it gives failed_count 2 and an average of 2 ms. With
// none found it is -1, which avoids dividing by zero and cannot be taken for a time.
void write_agent_block(XmlReport& report, const char* name, const std::vector<PathScaleAgentResult>& agents)
{
    report.open(name).nest();
    int found = 0;
    float sum = 0.0f;
    for (std::size_t j = 0; j < agents.size(); ++j) {
        report.open("agent")
            .attribute("id", j)
            .attribute("path_found", agents[j].path_found)
            .attribute("first_path_ms", agents[j].first_path_ms)
            .end();
        if (agents[j].path_found) {
            ++found;
            sum += agents[j].first_path_ms;
        }
    }
    report.open("summary")
        .attribute("path_found_count", found)
        .attribute("failed_count", int(agents.size()) - found)
        .attribute("avg_first_path_ms", found > 0 ? sum / float(found) : -1.0f)
        .end();
    report.close(name);
}

} // namespace

float path_scale_half_size(int world) { return half_sizes[std::size_t(world)]; }

// Returns grid indices, not metres; both this function and add_pillars() multiply them by 10. For
// half size 25, n = floor(24 / 10) = 2 gives a 5 x 5 grid, and spawns lie at radius 22. The four
// pillars at distance 20 on the axes are only 2 m from a spawn and are dropped, which leaves 21.
std::vector<std::pair<int, int>> path_scale_pillars(float half_size)
{
    // Must equal R in set_up_world(), or the clearance test would look at points where no agent
    // starts.
    const float radius = half_size - 3.0f;
    std::vector<glm::vec2> spawns;
    for (int i = 0; i < agents_per_kind; ++i) {
        spawns.push_back(spawn_point(radius, i));
        // The mirrored point is the agent's goal, which has to be kept free of pillars just like
        // its start.
        spawns.push_back(-spawns.back());
    }
    std::vector<std::pair<int, int>> pillars;
    // Subtracting 1 keeps the outermost pillars on the ground: a centre lies at most half_size - 1
    // from the middle, and a pillar reaches 0.75 beyond its centre.
    const int n = int(std::floor((half_size - 1.0f) / 10.0f));
    for (int j = -n; j <= n; ++j)
        for (int k = -n; k <= n; ++k) {
            const float x = 10.0f * float(j), y = 10.0f * float(k);
            bool near_spawn = false;
            // Squared distances are compared, which spares a square root for each pillar and spawn
            // pair.
            for (const glm::vec2& p : spawns)
                near_spawn = near_spawn || (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y) < pillar_clearance_squared;
            if (!near_spawn)
                pillars.emplace_back(j, k);
        }
    return pillars;
}

std::vector<int> NavPathScaleBenchmark::all_worlds() { return all_variants(path_scale_world_count); }

NavPathScaleBenchmark::NavPathScaleBenchmark(std::vector<int> worlds, float poll_limit_s)
    : worlds_(valid_variants(std::move(worlds), path_scale_world_count)), poll_limit_s_(poll_limit_s)
{
}

NavPathScaleBenchmark::~NavPathScaleBenchmark() = default;

void NavPathScaleBenchmark::start(const SceneContext& context)
{
    context_ = context;
    position_ = 0;
    state_ = State::set_up;
    // A refused visual variant leaves the machine idle. An empty headless list goes straight to
    // the report, because current_world() would otherwise index an empty vector.
    if (context_.visual && !accept_visual_variant(tag, context_.variant, path_scale_world_count))
        state_ = State::idle;
    else if (!context_.visual && worlds_.empty())
        state_ = State::report;
}

// In a headless run this is valid only while position_ is below worlds_.size(); finish_world()
// therefore reads it before advancing.
int NavPathScaleBenchmark::current_world() const { return context_.visual ? context_.variant : worlds_[position_]; }

void NavPathScaleBenchmark::update()
{
    switch (state_) {
    case State::set_up:
        set_up_world();
        break;
    case State::poll:
        poll_paths();
        break;
    case State::finish:
        finish_world();
        break;
    case State::report:
        write_report();
        break;
    case State::idle:
        break;
    }
}

// Builds one complete world and leaves it ready for polling. Geometry and settings must all be in
// place before the generate() calls, and the agents come last because they need the finished nodes
// and the managers.
void NavPathScaleBenchmark::set_up_world()
{
    const int world = current_world();
    const float S = path_scale_half_size(world), R = S - 3.0f;
    const bool quiet = warm_up(world);
    // The two warm-up worlds are left out of the numbering, so world 2 is logged as variant 1 of
    // 12.
    if (!quiet)
        log_line("[nav_path_scale] variant %d/%d  world=%.0f m\n", world - 1, 12, double(2.0f * S));
    // Taken before the builds, so a set-up that lasts over two seconds brings a progress line on
    // the very first poll.
    progress_time_ = Clock::now();
    scene_nav_ = nav::navigation_system()->create_scene_nav(scene_name);

    // The navmesh gets a flat square at height 0 made of two triangles that share the diagonal
    // from corner 0 to corner 2.
    std::vector<float> ground{-S, -S, 0, S, -S, 0, S, S, 0, -S, S, 0};
    nav::MeshDataFile* ground_mesh = scene_nav_->create_mesh_data("ground", std::move(ground), {0, 1, 2, 0, 2, 3});
    navmesh_ = scene_nav_->create_navmesh("ground_mesh");
    navmesh_->geometry()->add_geometry(ground_mesh, "walkable");
    write_navmesh_settings(*navmesh_);
    volume_ = scene_nav_->create_volume_nav("air_space");
    // The volume gets a solid slab instead of the flat square. Its centre at -0.5 with half height
    // 0.5 puts the top face at 0, level with the navmesh ground.
    volume_->geometry()->add_geometry(create_box_mesh_data(*scene_nav_, "ground_slab", {0, 0, -0.5f}, {S, S, 0.5f}),
                                      "walkable");
    write_volume_settings(*volume_);

    // Has to run before the builds below, since it adds obstacles to both nodes.
    add_pillars(S, quiet);
    if (context_.visual) {
        gfx::Buffer* buffer = gfx::buffer_generators()->insert_procedural_rectangle({S, S}, "gfx_ground", game_path);
        visuals_.add(detail::add_lit_visual(buffer, "gfx_ground", glm::vec3(0.5f), glm::vec3(0.0f), context_.light),
                     "gfx_ground");
    }

    Clock::time_point before = Clock::now();
    navmesh_->generate();
    navmesh_gen_ms_ = elapsed_ms(before);
    before = Clock::now();
    volume_->generate();
    volume_gen_ms_ = elapsed_ms(before);
    if (!quiet)
        log_line("[nav_path_scale]   navmesh %.1f ms  volume %.1f ms\n", double(navmesh_gen_ms_),
                 double(volume_gen_ms_));

    // These are also the start and goal of air agent 0, so the probe times the same crossing as a
    // direct call, without a manager. Its time is only logged and does not enter the report.
    const glm::vec3 air_from(R, 0.0f, 6.0f), air_to(-R, 0.0f, 6.0f);
    before = Clock::now();
    const std::size_t probe_points = volume_->find_path(air_from, air_to).size();
    const float probe_ms = elapsed_ms(before);
    if (!quiet)
        log_line("[nav_path_scale]   JPS probe: %d waypoints  %.1f ms\n", int(probe_points), double(probe_ms));

    terrain_manager_ = scene_nav_->create_terrain_manager("terrain_mgr", 1e30f);
    volume_manager_ = scene_nav_->create_volume_manager("vol_mgr", 1e30f);

    if (context_.visual) {
        navmesh_drawer_ = std::make_unique<NavmeshDebugDraw>(navmesh_, "nm_scale");
        navmesh_drawer_->show_wire(true, {0.2f, 0.9f, 0.3f});
        navmesh_drawer_->show_path(true, {R, 0.0f, 0.0f}, {-R, 0.0f, 0.0f});
        // Searched again so the waypoints can be printed; the timed probe kept only their number.
        const std::vector<glm::vec3> path = volume_->find_path(air_from, air_to);
        log_line("[vol JPS]  %d waypoints\n", int(path.size()));
        print_waypoints(path);
        volume_drawer_ = std::make_unique<VolumeDebugDraw>(volume_, "vol_scale");
        volume_drawer_->show_volume(false, {0.2f, 0.6f, 1.0f});
        volume_drawer_->show_path(true, air_from, air_to, true);
        volume_drawer_->show_astar(true, air_from, air_to, true);
    }
    add_agents(R);
    poll_seconds_ = 0.0f;
    state_ = State::poll;
}

// Puts each pillar into both nodes as one shared box mesh. A box is 1.5 m wide and reaches from
// height 0 to 12, so agents flying at height 6 meet it halfway up.
void NavPathScaleBenchmark::add_pillars(float S, bool quiet)
{
    pillar_count_ = 0;
    const glm::vec3 half(0.75f, 0.75f, 6.0f);
    for (const auto& [j, k] : path_scale_pillars(S)) {
        const float x = 10.0f * float(j), y = 10.0f * float(k);
        // The offset of 100 keeps minus signs out of the names: j = -7, the lowest index in the
        // largest world, becomes 93. Names are distinct within a world because each index pair
        // occurs once.
        const std::string name = "p_" + std::to_string(j + 100) + "_" + std::to_string(k + 100);
        nav::MeshDataFile* mesh = create_box_mesh_data(*scene_nav_, name, {x, y, 6.0f}, half);
        navmesh_->geometry()->add_geometry(mesh, "walkable");
        volume_->geometry()->add_geometry(mesh, "walkable");
        if (context_.visual) {
            const std::string visual = "gfx_" + name;
            gfx::Buffer* buffer = gfx::buffer_generators()->insert_procedural_box_solid(half, visual, game_path);
            visuals_.add(detail::add_lit_visual(buffer, visual, {0.65f, 0.45f, 0.3f}, {x, y, 6.0f}, context_.light),
                         visual);
        }
        ++pillar_count_;
    }
    if (!quiet)
        log_line("[nav_path_scale]   %d pillars\n", pillar_count_);
}

// Fills both agent lists afresh and requests a move for every agent that was added. The old
// entries are dropped here rather than in remove_world().
void NavPathScaleBenchmark::add_agents(float R)
{
    terrain_agents_.clear();
    volume_agents_.clear();
    terrain_agents_.reserve(agents_per_kind);
    volume_agents_.reserve(agents_per_kind);
    const nav::AgentParams params = agent_params();
    auto launch = [&](PathScaleAgent& agent, nav::AgentHandle* handle, const glm::vec3& start, const glm::vec3& goal,
                      float hue) {
        agent.handle = handle;
        // The manager has already added the agent when the clock starts, so the measured time runs
        // from the move request to the poll that first sees a path. It includes launching the
        // remaining agents and waiting for updates.
        agent.request_time = Clock::now();
        // An agent without a handle stays in the list, so the totals remain at 20; poll_paths()
        // marks it as failed.
        if (handle)
            handle->request_move(goal);
        if (context_.visual) {
            const detail::Visual v =
                detail::add_sphere_visual(0.35f, agent.name, hue_color(hue), start, context_.light);
            agent.object = v.object;
            agent.frame = v.frame;
        }
    };
    for (int i = 0; i < agents_per_kind; ++i) {
        const glm::vec2 p = spawn_point(R, i);
        // Ground agents take hues from 0 up to 0.475 and air agents the same range shifted by 0.5,
        // so the two kinds never share a hue. Agent 10 gets 0.25 on the ground and 0.75 in the
        // air.
        const float t = float(i) / float(agents_per_kind) * 0.5f;

        PathScaleAgent& ground = terrain_agents_.emplace_back();
        ground.name = "ta_" + std::to_string(i);
        const glm::vec3 ground_start(p.x, p.y, 0.0f), ground_goal(-p.x, -p.y, 0.0f);
        launch(ground, terrain_manager_->add_agent(ground.name, ground_start, navmesh_, params, {}), ground_start,
               ground_goal, t);

        PathScaleAgent& air = volume_agents_.emplace_back();
        air.name = "va_" + std::to_string(i);
        const glm::vec3 air_start(p.x, p.y, 6.0f), air_goal(-p.x, -p.y, 6.0f);
        launch(air, volume_manager_->add_agent(air.name, air_start, volume_, params), air_start, air_goal, 0.5f + t);
    }
}

// Looks once at every unsettled agent. The limit is measured in summed timer steps, while progress
// lines and path times use the clock.
void NavPathScaleBenchmark::poll_paths()
{
    poll_seconds_ += osi::get_timer()->dt();
    if (elapsed_ms(progress_time_) >= progress_interval_ms) {
        log_line("[nav_path_scale]   %.2f s  terrain %d/%d  vol %d/%d paths found\n", double(poll_seconds_),
                 found_count(terrain_agents_), int(terrain_agents_.size()), found_count(volume_agents_),
                 int(volume_agents_.size()));
        progress_time_ = Clock::now();
    }
    bool all_done = true;
    auto check = [&](std::vector<PathScaleAgent>& agents, const char* kind) {
        for (PathScaleAgent& agent : agents) {
            if (agent.path_found || agent.failed)
                continue;
            if (!agent.handle) {
                agent.failed = true;
                continue;
            }
            // Set before the path is looked at, so even if the last path turns up in this pass,
            // the world finishes one poll later.
            all_done = false;
            const std::vector<glm::vec3> path = agent.handle->path();
            // An empty path counts as not delivered yet. Only the poll limit turns it into a
            // failure.
            if (path.empty())
                continue;
            agent.path_found = true;
            agent.first_path_ms = elapsed_ms(agent.request_time);
            if (context_.visual) {
                log_line("[nav_path_scale] %s agent %s  %d waypoints\n", kind, agent.name.c_str(), int(path.size()));
                print_waypoints(path);
            }
        }
    };
    check(terrain_agents_, "terrain");
    check(volume_agents_, "vol");
    // A visual run returns here on each poll, so neither completion nor the limit ends it.
    if (context_.visual) {
        if (navmesh_drawer_)
            navmesh_drawer_->draw();
        if (volume_drawer_)
            volume_drawer_->draw();
        return;
    }
    if (all_done) {
        state_ = State::finish;
    } else if (poll_seconds_ >= poll_limit_s_) {
        // A search that never delivers must not hold a headless run for ever.
        int missing_terrain = 0, missing_volume = 0;
        // Counted before the loop below marks these agents as failed, since afterwards both counts
        // would be zero.
        for (PathScaleAgent& agent : terrain_agents_)
            missing_terrain += !agent.path_found && !agent.failed;
        for (PathScaleAgent& agent : volume_agents_)
            missing_volume += !agent.path_found && !agent.failed;
        for (auto* agents : {&terrain_agents_, &volume_agents_})
            for (PathScaleAgent& agent : *agents)
                agent.failed = agent.failed || !agent.path_found;
        log_line("[nav_path_scale]   %.2f s  poll limit reached: %d terrain and %d vol agents without a path\n",
                 double(poll_seconds_), missing_terrain, missing_volume);
        state_ = State::finish;
    }
}

void NavPathScaleBenchmark::finish_world()
{
    const int world = current_world();
    if (!context_.visual && !warm_up(world)) {
        // Copies everything the report needs, because the next set-up overwrites the members. An
        // agent without a path is stored with -1 as its time.
        PathScaleVariant result{world, pillar_count_, navmesh_gen_ms_, volume_gen_ms_, {}, {}};
        for (const PathScaleAgent& agent : terrain_agents_)
            result.terrain_agents.push_back({agent.path_found, agent.path_found ? agent.first_path_ms : -1.0f});
        for (const PathScaleAgent& agent : volume_agents_)
            result.volume_agents.push_back({agent.path_found, agent.path_found ? agent.first_path_ms : -1.0f});
        results_.push_back(std::move(result));
    }
    remove_world();
    if (context_.visual) {
        state_ = State::idle;
        return;
    }
    ++position_;
    state_ = position_ < worlds_.size() ? State::set_up : State::report;
}

// Called after each finished headless world and again from stop(), so it must cope with a world
// that is already gone. The drawers go first because they point at nodes of the scene erased
// below.
void NavPathScaleBenchmark::remove_world()
{
    navmesh_drawer_.reset();
    volume_drawer_.reset();
    visuals_.clear();
    for (auto* agents : {&terrain_agents_, &volume_agents_})
        for (PathScaleAgent& agent : *agents) {
            detail::remove_visual(agent.object, agent.object ? agent.name : std::string());
            // Cleared so that a second call does not hand over an object that was already removed.
            agent.object = nullptr;
            agent.frame = nullptr;
        }
    erase_navigation_scene(scene_name);
    scene_nav_ = nullptr;
    navmesh_ = nullptr;
    volume_ = nullptr;
    terrain_manager_ = nullptr;
    volume_manager_ = nullptr;
}

void NavPathScaleBenchmark::write_report()
{
    XmlReport report("nav_path_scale_benchmark.xml");
    report.open("nav_path_scale_benchmark").nest();
    for (std::size_t idx = 0; idx < results_.size(); ++idx) {
        const PathScaleVariant& result = results_[idx];
        // The idx attribute is the position among the recorded results, not the world number. In a
        // full run world 2 has idx 0 and world_size 40.
        report.open("variant")
            .attribute("idx", idx)
            .attribute("world_size", 2.0f * path_scale_half_size(result.world_index))
            .attribute("cell_size", 1.0f)
            .attribute("n_obstacles", result.obstacle_count)
            .nest();
        report.leaf("navmesh_gen_ms", result.navmesh_gen_ms).leaf("volume_gen_ms", result.volume_gen_ms);
        write_agent_block(report, "terrain_agents", result.terrain_agents);
        write_agent_block(report, "volume_agents", result.volume_agents);
        report.close("variant");
    }
    report.close("nav_path_scale_benchmark");
    // Pools the found paths of all recorded worlds for the two medians. Failed agents are left
    // out, as their -1 would pull the medians down.
    std::vector<float> ground, air;
    for (const PathScaleVariant& result : results_) {
        for (const PathScaleAgentResult& agent : result.terrain_agents)
            if (agent.path_found)
                ground.push_back(agent.first_path_ms);
        for (const PathScaleAgentResult& agent : result.volume_agents)
            if (agent.path_found)
                air.push_back(agent.first_path_ms);
    }
    log_line("[nav_path_scale] summary: %zu worlds, first path median %.1f ms on the ground (%zu paths), %.1f ms in "
             "the air (%zu paths)\n",
             results_.size(), double(median_of(ground)), ground.size(), double(median_of(air)), air.size());
    char line[160];
    std::snprintf(line, sizeof line, "[nav_path_scale] nav_path_scale_benchmark.xml written (%d variants)\n",
                  int(results_.size()));
    const bool written = close_report(report, tag, line);
    state_ = State::idle;
    // Only writing the report decides the outcome here. Agents that got no path show up as
    // failed_count in the file and do not fail the run.
    if (!context_.visual)
        end_run_after_report(written);
}

void NavPathScaleBenchmark::stop() { remove_world(); }

} // namespace gam
