// Crowds crossing to the opposite side: terrain agents on a circle over a flat navmesh and
// flying agents on a sphere in an open voxel volume.
//
// Usage: bench_nav_crowd [terrain|volume|both] [agents=4,8,16,32,64]
//                        [terrain_samples=8x2,16x3,32x4,64x6] [volume_samples=1x3x1,2x5x2,3x8x3,5x12x5]
//                        [max_time=60] [speed=10] [accel=..] [neighbor_dist=5] [horizon=..]
//                        [solvers=sampled,optimal]
// Terrain: an 80 m square ground (cell 0.5), agents on a circle of radius 20 m each crossing to
// the opposite point; volume: a 40 m box, agents on a sphere of radius 10 m crossing to the
// antipode. Each crowd runs once per sample set with the sampled solver, then once with the
// optimal one (which takes no samples). Radius 0.35, height 1.8, speed 10, neighbour distance 5, dt 0.01; terrain
// agents accelerate at 12 with a horizon of 2 s, flying ones at 8 with 2.5 s. One line per run: milliseconds per update
// until every agent is at its goal (median; also the mean and the slowest round), simulated seconds until every agent
// reports its goal reached, the closest pair seen, the distinct pairs ever closer than twice the radius less 1 cm, the
// first time every agent is within 0.5 m (terrain) or 0.12 m (volume) of its goal at once, and the mean and largest
// distance from the goals 3 s after the last arrival.

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "nav/crowd/candidate_patterns.hpp"
#include "nav/crowd/terrain_crowd.hpp"
#include "nav/crowd/velocity_solver.hpp"
#include "nav/crowd/volume_crowd.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/voxel/voxel_agent.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float pi = 3.1415927f;
constexpr float dt = 0.01f;

nav::AgentParams agent_params(float max_acceleration, float time_horizon)
{
    nav::AgentParams p;
    p.radius = 0.35f;
    p.height = 1.8f;
    p.max_speed = 10.0f;
    p.neighbor_dist = 5.0f;
    p.max_acceleration = max_acceleration;
    p.time_horizon = time_horizon;
    return p;
}

struct Options {
    bool terrain = true;
    bool volume = true;
    std::vector<int> agents = {4, 8, 16, 32, 64};
    std::vector<std::vector<int>> terrain_samples = {{8, 2}, {16, 3}, {32, 4}, {64, 6}};
    std::vector<std::vector<int>> volume_samples = {{1, 3, 1}, {2, 5, 2}, {3, 8, 3}, {5, 12, 5}};
    std::vector<nav::VelocitySolver> solvers = {nav::VelocitySolver::sampled, nav::VelocitySolver::optimal};
    float max_time = 60.0f;
    // The set-ups of the crowd benchmarks: terrain agents turn faster and look less far ahead.
    nav::AgentParams terrain_agent = agent_params(12.0f, 2.0f);
    nav::AgentParams volume_agent = agent_params(8.0f, 2.5f);
};

struct Figures {
    double ms_median = 0.0;
    double ms_mean = 0.0;
    double ms_peak = 0.0;           // the slowest round, when the agents crowd the centre
    float time_all_at_goal = -1.0f; // negative: not all arrived within the limit
    float closest = 1e30f;
    int close_pairs = 0;
    float time_all_near = -1.0f; // negative: never all near their goals at once
    float rest_mean = -1.0f;     // negative: the run ended before 3 s after the last arrival
    float rest_max = -1.0f;
};

// What a run measures against: the goals, and what counts as near one.
struct Course {
    std::vector<glm::vec3> goals;
    float near_goal = 0.0f;
    float close = 0.0f; // pairs closer than this count
    bool in_plane = false;
};

constexpr float rest_after = 3.0f;

bool parse_ints(const std::string& text, char separator, std::vector<int>& out)
{
    out.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, separator)) {
        char* end = nullptr;
        const long v = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0')
            return false;
        out.push_back(int(v));
    }
    return !out.empty();
}

bool parse_configs(const std::string& text, std::size_t size, std::vector<std::vector<int>>& out)
{
    out.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::vector<int> values;
        if (!parse_ints(item, 'x', values) || values.size() != size)
            return false;
        out.push_back(values);
    }
    return !out.empty();
}

bool parse_solvers(const std::string& text, std::vector<nav::VelocitySolver>& out)
{
    out.clear();
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto solver = nav::velocity_solver_named(item);
        if (!solver)
            return false;
        out.push_back(*solver);
    }
    return !out.empty();
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        bool ok = true;
        if (arg == "terrain" || arg == "volume" || arg == "both") {
            o.terrain = arg != "volume";
            o.volume = arg != "terrain";
        } else if (key == "agents") {
            ok = parse_ints(value, ',', o.agents) &&
                std::all_of(o.agents.begin(), o.agents.end(), [](int n) { return n >= 1 && n <= 64; });
        } else if (key == "terrain_samples") {
            ok = parse_configs(value, 2, o.terrain_samples);
            for (const auto& c : o.terrain_samples)
                if (ok && !nav::detail::ring_pattern_problem(c[0], c[1]).empty()) {
                    std::fprintf(stderr, "%s\n", nav::detail::ring_pattern_problem(c[0], c[1]).c_str());
                    return false;
                }
        } else if (key == "volume_samples") {
            ok = parse_configs(value, 3, o.volume_samples);
            for (const auto& c : o.volume_samples)
                if (ok && !nav::detail::shell_pattern_problem(c[0], c[1], c[2]).empty()) {
                    std::fprintf(stderr, "%s\n", nav::detail::shell_pattern_problem(c[0], c[1], c[2]).c_str());
                    return false;
                }
        } else if (key == "speed" || key == "accel" || key == "neighbor_dist" || key == "horizon") {
            const float x = std::strtof(value.c_str(), nullptr);
            ok = x > 0.0f;
            for (nav::AgentParams* p : {&o.terrain_agent, &o.volume_agent}) {
                if (key == "speed")
                    p->max_speed = x;
                if (key == "accel")
                    p->max_acceleration = x;
                if (key == "neighbor_dist")
                    p->neighbor_dist = x;
                if (key == "horizon")
                    p->time_horizon = x;
            }
        } else if (key == "solvers") {
            ok = parse_solvers(value, o.solvers);
        } else if (key == "max_time") {
            o.max_time = std::strtof(value.c_str(), nullptr);
            ok = o.max_time > 0.0f;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr,
                         "[nav] Cannot use the argument '%s' (agents 1..64, samples like 8x2 or 2x5x2, solvers sampled "
                         "or optimal).\n",
                         arg.c_str());
            return false;
        }
    }
    return true;
}

// Steps the crowd until 3 s after every agent is at its goal, or until the time limit passes.
template <class Crowd>
Figures run(Crowd& crowd, const Course& course, float max_time)
{
    Figures f;
    const int count = int(course.goals.size());
    std::vector<double> ms;
    std::vector<glm::vec3> at(static_cast<std::size_t>(count));
    std::bitset<64 * 64> seen;
    for (float t = 0.0f; t < max_time;) {
        const auto t0 = Clock::now();
        crowd.update(dt);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (f.time_all_at_goal < 0.0f)
            ms.push_back(took);
        t += dt;
        bool all = true, near = true;
        for (int i = 0; i < count; ++i) {
            at[std::size_t(i)] = crowd.position(i);
            if (course.in_plane)
                at[std::size_t(i)].z = 0.0f;
            all = all && crowd.reached_goal(i);
            near = near && glm::length(at[std::size_t(i)] - course.goals[std::size_t(i)]) <= course.near_goal;
        }
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j) {
                const float d = glm::length(at[std::size_t(i)] - at[std::size_t(j)]);
                f.closest = std::min(f.closest, d);
                if (d < course.close && !seen[std::size_t(i * 64 + j)]) {
                    seen.set(std::size_t(i * 64 + j));
                    ++f.close_pairs;
                }
            }
        if (near && f.time_all_near < 0.0f)
            f.time_all_near = t;
        if (all && f.time_all_at_goal < 0.0f)
            f.time_all_at_goal = t;
        if (f.time_all_at_goal >= 0.0f && t >= f.time_all_at_goal + rest_after - 0.5f * dt) {
            f.rest_mean = f.rest_max = 0.0f;
            for (int i = 0; i < count; ++i) {
                const float d = glm::length(at[std::size_t(i)] - course.goals[std::size_t(i)]);
                f.rest_mean += d / float(count);
                f.rest_max = std::max(f.rest_max, d);
            }
            break;
        }
    }
    f.ms_peak = *std::max_element(ms.begin(), ms.end());
    for (double x : ms)
        f.ms_mean += x / double(ms.size());
    std::nth_element(ms.begin(), ms.begin() + std::ptrdiff_t(ms.size() / 2), ms.end());
    f.ms_median = ms[ms.size() / 2];
    return f;
}

// Seconds, or "-" for what never happened.
std::string seconds(float t) { return t < 0.0f ? std::string("-") : fmt::format("{:.2f} s", t); }

void print(const std::string& label, const Course& course, const Figures& f)
{
    const std::string arrival = f.time_all_at_goal < 0.0f ? std::string("not all at goal")
                                                          : fmt::format("all at goal {:6.2f} s", f.time_all_at_goal);
    const std::string closest = f.closest < 1e29f ? fmt::format("{:.3f} m", f.closest) : std::string("-");
    const std::string rest =
        f.rest_mean < 0.0f ? std::string("-") : fmt::format("mean {:.3f} m, max {:.3f} m", f.rest_mean, f.rest_max);
    std::printf("%-38s %8.4f ms/update (mean %7.4f, peak %7.4f)  %s  closest %s  pairs<%.2fm %d  all within %.2f m %s"
                "  at rest %s\n",
                label.c_str(), f.ms_median, f.ms_mean, f.ms_peak, arrival.c_str(), closest.c_str(),
                double(course.close), f.close_pairs, double(course.near_goal), seconds(f.time_all_near).c_str(),
                rest.c_str());
    std::fflush(stdout);
}

// Every agent count with the sampled solver at each sample set, then with the optimal solver
// (which takes no samples; the first set fills the unused fields).
template <class Crossing>
void for_each_run(const Options& o, const std::vector<std::vector<int>>& samples, const Crossing& crossing)
{
    for (nav::VelocitySolver solver : o.solvers) {
        if (solver == nav::VelocitySolver::optimal) {
            for (int n : o.agents)
                crossing(n, solver, samples.front(), std::string("optimal"));
            continue;
        }
        for (const auto& c : samples)
            for (int n : o.agents) {
                std::string set;
                for (int x : c)
                    set += fmt::format("{}{}", set.empty() ? "" : ",", x);
                crossing(n, solver, c, fmt::format("sampled ({})", set));
            }
    }
}

void terrain_runs(const Options& o)
{
    const float half = 40.0f, ring = 20.0f;
    const std::vector<float> v = {-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0};
    const std::vector<std::int32_t> idx = {0, 1, 2, 0, 2, 3};
    nav::NavmeshSettings s;
    s.cell_size = 0.5f;
    s.agent_radius = 0.35f;
    s.agent_height = 1.8f;
    nav::NavmeshPathfinder ground;
    ground.generate(v, idx, s);
    const auto crossing = [&](int n, nav::VelocitySolver solver, const std::vector<int>& c, const std::string& label) {
        nav::TerrainCrowd crowd;
        crowd.set_default_pathfinder(&ground);
        crowd.set_velocity_solver(solver);
        crowd.angle_samples = c[0];
        crowd.ring_samples = c[1];
        Course course{{}, 0.5f, 2.0f * o.terrain_agent.radius - 0.01f, true};
        for (int k = 0; k < n; ++k) {
            const float a = 2.0f * pi * float(k) / float(n);
            const glm::vec3 p(ring * std::cos(a), ring * std::sin(a), 0.0f);
            crowd.request_move(crowd.add_agent(p, o.terrain_agent), -p);
            course.goals.push_back(-p);
        }
        crowd.wait_for_pending_paths();
        print(fmt::format("terrain {:2d} agents, {}", n, label), course, run(crowd, course, o.max_time));
    };
    for_each_run(o, o.terrain_samples, crossing);
}

void volume_runs(const Options& o)
{
    const float half = 20.0f, ball = 10.0f;
    nav::VolumeAgent box;
    box.build({-half, -half, -half, half, half, half}, {0, 0, 0}, nav::VolumeSettings{0.5f, 0.5f, 0.35f});
    const auto crossing = [&](int n, nav::VelocitySolver solver, const std::vector<int>& c, const std::string& label) {
        nav::VolumeCrowd crowd;
        crowd.set_default_volume_agent(&box);
        crowd.set_velocity_solver(solver);
        crowd.latitude_samples = c[0];
        crowd.longitude_samples = c[1];
        crowd.radial_samples = c[2];
        Course course{{}, 0.12f, 2.0f * o.volume_agent.radius - 0.01f, false};
        for (int k = 0; k < n; ++k) {
            // Evenly spread over the sphere (golden-angle spiral).
            const float y = n == 1 ? 0.0f : 1.0f - 2.0f * (float(k) + 0.5f) / float(n);
            const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
            const float phi = float(k) * pi * (3.0f - std::sqrt(5.0f));
            const glm::vec3 p = ball * glm::vec3(r * std::cos(phi), r * std::sin(phi), y);
            crowd.request_move(crowd.add_agent(p, o.volume_agent), -p);
            course.goals.push_back(-p);
        }
        crowd.wait_for_pending_paths();
        print(fmt::format("volume {:2d} agents, {}", n, label), course, run(crowd, course, o.max_time));
    };
    for_each_run(o, o.volume_samples, crossing);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o))
        return 2;
    if (o.terrain)
        terrain_runs(o);
    if (o.volume)
        volume_runs(o);
    return 0;
}
