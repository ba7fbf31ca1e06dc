#pragma once

// The two crowd avoidance benchmarks: agents start around a centre, are sent to the opposite
// point and meet in the middle; per agent they measure the first path, the arrival and the
// distance travelled, over 60 variants of cell size, agent count and avoidance samples.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/reports/console.hpp"
#include "game/reports/crowd_report.hpp"
#include "game/shell/scene.hpp"
#include "nav/crowd/velocity_solver.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com
namespace gfx {
class Buffer;
}
namespace nav {
struct AgentHandle;
struct SceneNavigation;
class NavmeshNode;
class VolumeNode;
class TerrainNavigationManager;
class VolumeNavigationManager;
} // namespace nav

namespace gam {

class VolumeDebugDraw;

struct AgentRun {
    nav::AgentHandle* handle = nullptr;
    glm::vec3 last_position{0.0f};
    glm::vec3 goal{0.0f};
    // When the agent was sent to its goal; its first path and arrival are timed from here.
    Clock::time_point creation_time{};
    float first_path_ms = -1.0f;
    float time_to_goal_ms = -1.0f;
    float path_length = 0.0f;
    bool waiting = true;
    bool path_found = false;
    bool arrived = false;
    bool timed_out = false;
    com::Folder* sphere_object = nullptr;
    com::Frame* sphere_frame = nullptr;
    com::Folder* trail_object = nullptr;
    gfx::Buffer* trail_buffer = nullptr;
    std::deque<glm::vec3> trail_points;
    std::string name;
};

// Table indices of one crowd variant.
struct CrowdVariant {
    std::int32_t cell_index = 0;
    std::int32_t agent_count_index = 0;
    std::int32_t sample_set_index = 0;
};

inline constexpr int crowd_variant_count = 60;
// The sample set changes fastest, the cell size slowest.
CrowdVariant decompose_crowd_variant(int v);

// What the two benchmarks share: the state machine and the measurement.
class CrowdBenchmark : public Scene {
public:
    ~CrowdBenchmark() override;

    void start(const SceneContext& context) override;
    void stop() override;
    void update() override;

    const std::vector<VariantResult>& results() const noexcept { return results_; }
    const std::vector<AgentRun>& agents() const noexcept { return agents_; }
    bool idle() const noexcept { return state_ == State::idle; }

    // The work of one measuring round over the agents, without the round's clock and progress
    // line; true when no agent was left to follow.
    bool measure_agents(bool time_up);

protected:
    // Variant indices outside 0..59 are dropped.
    explicit CrowdBenchmark(std::vector<int> variants);

    virtual const CrowdReportFormat& format() const = 0;
    virtual const char* scene_name() const = 0;
    virtual void print_variant_line(int v, const CrowdVariant& parts) const = 0;
    // Creates the navigation graph and its manager in `scene`; returns the build time in ms.
    virtual float build(nav::SceneNavigation& scene, int v, const CrowdVariant& parts) = 0;
    virtual void start_and_goal(int i, int n, glm::vec3& start, glm::vec3& goal) const = 0;
    virtual std::string agent_name(int v, int i) const = 0;
    virtual nav::AgentHandle* add_agent(const std::string& name, const glm::vec3& start) = 0;
    virtual float time_limit_s() const = 0;
    // Forgets the graph and the manager (the scene is erased by the base).
    virtual void forget_navigation() = 0;
    // Air: a visual run first shows the new variant, draws the volume, finishes its variant and
    // waits for the searches in flight before the scene goes.
    virtual bool shows_before_run() const { return false; }
    virtual bool finishes_in_visual() const { return true; }
    virtual bool restarts_progress_mark() const { return false; }
    virtual void draw_debug() {}
    virtual void drop_debug() {}
    virtual void before_scene_erase() {}

    const SceneContext& context() const noexcept { return context_; }
    nav::VelocitySolver velocity_solver() const noexcept { return solver_; }
    // What the variant line adds for the solver: nothing for the sampled one (the lines stay as
    // they were before there was a choice), "  solver=optimal" for the other.
    const char* solver_note() const noexcept;

private:
    enum class State { set_up, show, run, finish, report, idle };

    void set_up();
    void show();
    void run();
    void finish();
    void report();
    // The format, with "_optimal" added to the report's name for the optimal solver.
    const CrowdReportFormat& report_format();
    void add_agents(int v, int n);
    void send_agents();
    void add_agent_visuals(AgentRun& run, int i, int n, const glm::vec3& start);
    void follow(AgentRun& run, const glm::vec3& p);
    void remove_agent_visuals();
    void erase_scene();
    int current_variant() const;

    std::vector<int> variants_;
    State state_ = State::set_up;
    std::size_t position_ = 0; // into variants_ (headless)
    SceneContext context_;
    nav::SceneNavigation* scene_nav_ = nullptr;
    std::vector<AgentRun> agents_;
    std::vector<VariantResult> results_;
    CrowdVariant parts_;
    float simulated_s_ = 0.0f;
    float generation_ms_ = 0.0f;
    nav::VelocitySolver solver_ = nav::VelocitySolver::sampled;
    CrowdReportFormat optimal_format_;
    Clock::time_point progress_mark_{};
};

class AirRvoBenchmark : public CrowdBenchmark {
public:
    explicit AirRvoBenchmark(std::vector<int> variants = all_crowd_variants());
    ~AirRvoBenchmark() override;
    static std::vector<int> all_crowd_variants();

protected:
    const CrowdReportFormat& format() const override;
    const char* scene_name() const override { return "air_rvo_bench"; }
    void print_variant_line(int v, const CrowdVariant& parts) const override;
    float build(nav::SceneNavigation& scene, int v, const CrowdVariant& parts) override;
    void start_and_goal(int i, int n, glm::vec3& start, glm::vec3& goal) const override;
    std::string agent_name(int v, int i) const override;
    nav::AgentHandle* add_agent(const std::string& name, const glm::vec3& start) override;
    float time_limit_s() const override { return 120.0f; }
    void forget_navigation() override;
    bool shows_before_run() const override { return true; }
    bool restarts_progress_mark() const override { return true; }
    void draw_debug() override;
    void drop_debug() override;
    void before_scene_erase() override;

private:
    nav::VolumeNode* volume_ = nullptr;
    nav::VolumeNavigationManager* manager_ = nullptr;
    std::unique_ptr<VolumeDebugDraw> volume_drawer_;
};

class TerrainRvoBenchmark : public CrowdBenchmark {
public:
    explicit TerrainRvoBenchmark(std::vector<int> variants = AirRvoBenchmark::all_crowd_variants());
    ~TerrainRvoBenchmark() override;

protected:
    const CrowdReportFormat& format() const override;
    const char* scene_name() const override { return "terrain_rvo_bench"; }
    void print_variant_line(int v, const CrowdVariant& parts) const override;
    float build(nav::SceneNavigation& scene, int v, const CrowdVariant& parts) override;
    void start_and_goal(int i, int n, glm::vec3& start, glm::vec3& goal) const override;
    std::string agent_name(int v, int i) const override;
    nav::AgentHandle* add_agent(const std::string& name, const glm::vec3& start) override;
    float time_limit_s() const override { return 60.0f; }
    void forget_navigation() override;
    // A visual terrain run keeps running its variant until the window closes.
    bool finishes_in_visual() const override { return false; }

private:
    nav::NavmeshNode* navmesh_ = nullptr;
    nav::TerrainNavigationManager* manager_ = nullptr;
};

} // namespace gam
