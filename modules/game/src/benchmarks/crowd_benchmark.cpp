/*
 * Runs a crowd benchmark as a state machine that advances by one state's work per round. Each
 * variant is set up, run until every agent is done or the simulated time is up, then recorded and
 * torn down; after the last one the report is written. In visual mode a single variant is shown
 * instead, optionally standing still first, and nothing is recorded. The derived benchmark
 * supplies the scene, the agents and the tables through virtual methods, while the agent list, the
 * state and the results live here. Time limits use simulated seconds, but the reported durations
 * and the progress lines use the wall clock.
 */
#include "game/benchmarks/crowd_benchmarks.hpp"

#include <cmath>
#include <cstdio>

#include "com/frame.hpp"
#include "game/benchmarks/navigation_scene.hpp"
#include "game/benchmarks/variant_list.hpp"
#include "game/benchmarks/visuals.hpp"
#include "game/debug/hue_color.hpp"
#include "gfx/buffer.hpp"
#include "nav/crowd/agent_handle.hpp"
#include "nav/index.hpp"
#include "nav/scene/navigation_system.hpp"
#include "nav/scene/scene_navigation.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace gam {

namespace {

// Caps the cost of rebuilding a trail each round: 200 points make 199 segments, or 398 vertices.
constexpr std::size_t max_trail_points = 200;
constexpr float progress_interval_ms = 5000.0f;
constexpr float show_ms = 5000.0f;

} // namespace

// The sample set changes fastest, then the agent count, then the cell size. Variant 37 gives cell
// 37 / 20 = 1, agent count (37 / 4) % 5 = 4 and sample set 37 % 4 = 1. The divisors 4 and 20
// follow from four sample sets and five agent counts.
CrowdVariant decompose_crowd_variant(int v) { return {v / 20, (v / 4) % 5, v % 4}; }

CrowdBenchmark::CrowdBenchmark(std::vector<int> variants)
    : variants_(valid_variants(std::move(variants), crowd_variant_count))
{
}

CrowdBenchmark::~CrowdBenchmark() = default;

void CrowdBenchmark::start(const SceneContext& context)
{
    context_ = context;
    state_ = State::set_up;
    position_ = 0;
    // The name is resolved before anything is built, so an unknown solver ends the run as a
    // failure with no scene to remove.
    const auto solver = nav::velocity_solver_named(context_.solver);
    if (!solver) {
        std::fprintf(stderr, "[%s] Unknown velocity solver '%s'; use sampled or optimal.\n", format().tag.c_str(),
                     context_.solver.c_str());
        state_ = State::idle;
        end_run_after_report(false);
        return;
    }
    solver_ = *solver;
    // An empty list goes straight to the report, because set_up() would otherwise read
    // variants_[0].
    if (context_.visual && !accept_visual_variant(format().tag, context_.variant, crowd_variant_count))
        state_ = State::idle;
    else if (!context_.visual && variants_.empty())
        state_ = State::report;
}

// Outside visual mode position_ must be below variants_.size(); finish() keeps to this by moving
// to the report after the last variant.
int CrowdBenchmark::current_variant() const { return context_.visual ? context_.variant : variants_[position_]; }

// A state set during one call is acted on in the next round, so each variant's set-up, run and
// tear-down fall in separate rounds.
void CrowdBenchmark::update()
{
    switch (state_) {
    case State::set_up:
        set_up();
        break;
    case State::show:
        show();
        break;
    case State::run:
        run();
        break;
    case State::finish:
        finish();
        break;
    case State::report:
        report();
        break;
    case State::idle:
        break;
    }
}

void CrowdBenchmark::set_up()
{
    const int v = current_variant();
    parts_ = decompose_crowd_variant(v);
    print_variant_line(v, parts_);
    progress_mark_ = Clock::now();
    scene_nav_ = nav::navigation_system()->create_scene_nav(scene_name());
    generation_ms_ = build(*scene_nav_, v, parts_);
    add_agents(v, format().agent_counts[std::size_t(parts_.agent_count_index)]);
    simulated_s_ = 0.0f;
    // The mark times both the first progress line and the standing show. Resetting it here leaves
    // the time spent building out of both, for benchmarks that ask for it.
    if (restarts_progress_mark())
        progress_mark_ = Clock::now();
    state_ = context_.visual && shows_before_run() ? State::show : State::run;
    // A shown variant stands still until its run starts, so that nothing arrives unseen.
    if (state_ == State::run)
        send_agents();
}

void CrowdBenchmark::send_agents()
{
    for (AgentRun& agent : agents_) {
        if (!agent.handle)
            continue;
        // Taken just before the request, so that first_path_ms and time_to_goal_ms count from the
        // order to move and not from the agent's creation.
        agent.creation_time = Clock::now();
        agent.handle->request_move(agent.goal);
    }
}

void CrowdBenchmark::add_agents(int v, int n)
{
    agents_.clear();
    agents_.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        glm::vec3 start, goal;
        start_and_goal(i, n, start, goal);
        AgentRun agent;
        agent.name = agent_name(v, i);
        agent.last_position = start;
        agent.goal = goal;
        agent.handle = add_agent(agent.name, start);
        // An agent the crowd refused stays in the list, so the report still has one entry for each
        // requested agent. Marking it timed out makes the progress line count it as done.
        if (!agent.handle)
            agent.timed_out = true;
        if (context_.visual)
            add_agent_visuals(agent, i, n, start);
        agents_.push_back(std::move(agent));
    }
}

void CrowdBenchmark::add_agent_visuals(AgentRun& agent, int i, int n, const glm::vec3& start)
{
    // i / n stays below 1 and spreads the hues evenly: four agents get 0, 0.25, 0.5 and 0.75.
    const glm::vec3 color = hue_color(float(i) / float(n));
    const detail::Visual sphere = detail::add_sphere_visual(0.35f, agent.name, color, start, context_.light);
    agent.sphere_object = sphere.object;
    agent.sphere_frame = sphere.frame;
    agent.trail_object = detail::add_line_visual(agent.name + "_trail", color, start, agent.trail_buffer).object;
}

void CrowdBenchmark::show()
{
    draw_debug();
    if (elapsed_ms(progress_mark_) < show_ms)
        return;
    state_ = State::run;
    progress_mark_ = Clock::now();
    // The goals go out only now, so the measured times do not include the standing show.
    send_agents();
}

void CrowdBenchmark::run()
{
    // The limit counts simulated time, so a slow machine gets the same number of simulated seconds
    // as a fast one.
    simulated_s_ += osi::get_timer()->dt();
    const bool time_up = simulated_s_ >= time_limit_s();
    if (elapsed_ms(progress_mark_) >= progress_interval_ms) {
        int done = 0;
        for (const AgentRun& agent : agents_)
            done += agent.arrived || agent.timed_out;
        log_line("[%s]   ... %.1f s  %d/%d agents done\n", format().tag.c_str(), double(simulated_s_), done,
                 int(agents_.size()));
        progress_mark_ = Clock::now();
    }
    // Measured before the state can change, so that at the time limit the unfinished agents are
    // marked before finish() reads them.
    const bool all_done = measure_agents(time_up);
    draw_debug();
    // In visual mode the run goes on after all agents are done, unless the benchmark asks to
    // finish.
    if ((time_up || all_done) && (!context_.visual || finishes_in_visual()))
        state_ = State::finish;
}

bool CrowdBenchmark::measure_agents(bool time_up)
{
    // An agent seen arriving in this round still counts as busy: the variant ends a round later.
    bool all_done = true;
    for (AgentRun& agent : agents_) {
        if (!agent.handle || agent.arrived || agent.timed_out)
            continue;
        // Marks the agent without clearing all_done; its path length stays as it was after the
        // previous round.
        if (time_up) {
            agent.timed_out = true;
            continue;
        }
        all_done = false;
        const glm::vec3 p = agent.handle->position();
        const glm::vec3 step = p - agent.last_position;
        // Sums the straight distance between rounds, so a step of (0.3, 0.4, 0) adds 0.5 m.
        // Detours within one round are not seen.
        agent.path_length += std::sqrt(step.x * step.x + step.y * step.y + step.z * step.z);
        agent.last_position = p;
        if (agent.sphere_frame)
            follow(agent, p);
        // While the agent waits, reached_goal() being true is not taken as an arrival. The first
        // false reading counts as the path being found, and only a true reading in a later round
        // is an arrival. Both times are therefore exact to about a round.
        if (agent.waiting) {
            if (!agent.handle->reached_goal()) {
                agent.waiting = false;
                agent.path_found = true;
                agent.first_path_ms = elapsed_ms(agent.creation_time);
            }
        } else if (agent.handle->reached_goal()) {
            agent.arrived = true;
            agent.time_to_goal_ms = elapsed_ms(agent.creation_time);
        }
    }
    return all_done;
}

void CrowdBenchmark::follow(AgentRun& agent, const glm::vec3& p)
{
    agent.sphere_frame->set_position_in_world_space(p);
    agent.trail_points.push_back(p);
    // Drops the oldest point, so the trail keeps the latest 200 positions.
    if (agent.trail_points.size() > max_trail_points)
        agent.trail_points.pop_front();
    if (agent.trail_points.size() < 2 || !agent.trail_buffer)
        return;
    gfx::Buffer::Vec3s lines;
    lines.reserve((agent.trail_points.size() - 1) * 2);
    // Each segment needs both its ends, so inner points are written twice: A, B, C becomes A, B,
    // B, C.
    for (std::size_t k = 1; k < agent.trail_points.size(); ++k) {
        lines.push_back(agent.trail_points[k - 1]);
        lines.push_back(agent.trail_points[k]);
    }
    agent.trail_buffer->clear();
    agent.trail_buffer->insert_positions(lines);
    agent.trail_buffer->compile();
}

void CrowdBenchmark::finish()
{
    if (!context_.visual) {
        VariantResult result;
        result.cell_index = parts_.cell_index;
        result.agent_count_index = parts_.agent_count_index;
        result.sample_set_index = parts_.sample_set_index;
        result.generation_ms = generation_ms_;
        result.agents.reserve(agents_.size());
        std::vector<float> to_goal_s, first_path_ms;
        for (const AgentRun& agent : agents_) {
            // The path and the arrival are judged separately: an agent that timed out on its way
            // keeps its first path time but gets -1 for the time to goal.
            result.agents.push_back({agent.path_found, agent.arrived, agent.path_found ? agent.first_path_ms : -1.0f,
                                     agent.arrived ? agent.time_to_goal_ms : -1.0f, agent.path_length});
            if (agent.arrived)
                to_goal_s.push_back(agent.time_to_goal_ms / 1000.0f);
            if (agent.path_found)
                first_path_ms.push_back(agent.first_path_ms);
        }
        // Each mean covers only the agents that have the figure: with 6 of 8 arrived, the time to
        // goal is averaged over 6.
        log_line("[%s]   %zu/%zu arrived  time to goal mean %.2f s  first path mean %.1f ms\n", format().tag.c_str(),
                 to_goal_s.size(), agents_.size(), double(mean_of(to_goal_s)), double(mean_of(first_path_ms)));
        results_.push_back(std::move(result));
    } else {
        // Goes before the scene and before agents_.clear(): the drawer was made for the scene's
        // navigation, and the visuals are found through the agents.
        drop_debug();
        remove_agent_visuals();
    }
    agents_.clear();
    before_scene_erase();
    erase_scene();
    if (context_.visual) {
        state_ = State::idle;
        return;
    }
    ++position_;
    state_ = position_ < variants_.size() ? State::set_up : State::report;
}

// Begins with two blanks because it is appended to the variant line; the default solver adds
// nothing.
const char* CrowdBenchmark::solver_note() const noexcept
{
    return solver_ == nav::VelocitySolver::sampled ? "" : "  solver=optimal";
}

const CrowdReportFormat& CrowdBenchmark::report_format()
{
    if (solver_ == nav::VelocitySolver::sampled)
        return format();
    optimal_format_ = format();
    const std::string& name = optimal_format_.file_name;
    const std::size_t dot = name.rfind('.');
    // Puts the solver's name before the extension, as in air_rvo_benchmark_optimal.xml, so this
    // report does not overwrite the sampled one. The file name must contain a dot, since substr()
    // throws when rfind() finds none. The new string is complete before the assignment, so `name`
    // may refer to its target.
    optimal_format_.file_name = name.substr(0, dot) + "_" + nav::velocity_solver_name(solver_) + name.substr(dot);
    return optimal_format_;
}

void CrowdBenchmark::report()
{
    const bool written = write_crowd_report(report_format(), results_);
    state_ = State::idle;
    if (!context_.visual)
        end_run_after_report(written);
}

// Needs agents_ still filled. The trail's name has to match the one add_agent_visuals() made, and
// clearing the pointers keeps a later call from removing the same objects again.
void CrowdBenchmark::remove_agent_visuals()
{
    for (AgentRun& agent : agents_) {
        detail::remove_visual(agent.sphere_object, agent.name);
        detail::remove_visual(agent.trail_object, agent.name.empty() ? std::string() : agent.name + "_trail");
        agent.sphere_object = agent.trail_object = nullptr;
        agent.sphere_frame = nullptr;
        agent.trail_buffer = nullptr;
    }
}

void CrowdBenchmark::erase_scene()
{
    erase_navigation_scene(scene_name());
    scene_nav_ = nullptr;
    // Comes after the erase because the derived benchmark's pointers lead into the scene just
    // removed.
    forget_navigation();
}

void CrowdBenchmark::stop()
{
    // Agents have visuals only in visual mode, and these must go while agents_ still holds them.
    // The variant in progress leaves no result.
    if (context_.visual) {
        drop_debug();
        remove_agent_visuals();
    }
    agents_.clear();
    erase_scene();
}

} // namespace gam
