#pragma once

// How path search on the ground (navmesh agents) and in the air (voxel agents) scales with the
// world: 14 square worlds from 20 m to 150 m with a grid of pillars, 20 agents of each kind
// requesting one path across; the first two worlds are warm-ups.

#include <memory>
#include <string>
#include <vector>

#include "game/benchmarks/visuals.hpp"
#include "game/reports/console.hpp"
#include "game/shell/scene.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com
namespace nav {
struct AgentHandle;
struct SceneNavigation;
class NavmeshNode;
class VolumeNode;
class TerrainNavigationManager;
class VolumeNavigationManager;
} // namespace nav

namespace gam {

class NavmeshDebugDraw;
class VolumeDebugDraw;

struct PathScaleAgent {
    nav::AgentHandle* handle = nullptr;
    Clock::time_point request_time{};
    float first_path_ms = -1.0f;
    bool path_found = false;
    bool failed = false;
    com::Folder* object = nullptr;
    com::Frame* frame = nullptr;
    std::string name;
};

struct PathScaleAgentResult {
    bool path_found = false;
    float first_path_ms = -1.0f;
};

struct PathScaleVariant {
    int world_index = 0;
    int obstacle_count = 0;
    float navmesh_gen_ms = 0.0f;
    float volume_gen_ms = 0.0f;
    std::vector<PathScaleAgentResult> terrain_agents;
    std::vector<PathScaleAgentResult> volume_agents;
};

inline constexpr int path_scale_world_count = 14;
float path_scale_half_size(int world);
// Pillars of a world with half size S: every 10 m within S - 1 of the centre, except those
// closer than 2.6 m to a spawn point on the circle of radius S - 3. Each as its (j, k) grid step.
std::vector<std::pair<int, int>> path_scale_pillars(float half_size);

class NavPathScaleBenchmark : public Scene {
public:
    // Polling a world headless ends after this much simulated time; searches still out then
    // count as not found.
    static constexpr float default_poll_limit_s = 120.0f;

    // The worlds to run headless (counter values 0..13, warm-ups 0 and 1), all by default.
    explicit NavPathScaleBenchmark(std::vector<int> worlds = all_worlds(), float poll_limit_s = default_poll_limit_s);
    ~NavPathScaleBenchmark() override;
    static std::vector<int> all_worlds();

    void start(const SceneContext& context) override;
    void stop() override;
    void update() override;

    const std::vector<PathScaleVariant>& results() const noexcept { return results_; }

private:
    enum class State { set_up, poll, finish, report, idle };

    void set_up_world();
    void add_pillars(float half_size, bool warm_up);
    void add_agents(float radius);
    void poll_paths();
    void finish_world();
    void write_report();
    void remove_world();
    int current_world() const;

    std::vector<int> worlds_;
    State state_ = State::set_up;
    std::size_t position_ = 0;
    SceneContext context_;
    nav::SceneNavigation* scene_nav_ = nullptr;
    nav::NavmeshNode* navmesh_ = nullptr;
    nav::VolumeNode* volume_ = nullptr;
    nav::TerrainNavigationManager* terrain_manager_ = nullptr;
    nav::VolumeNavigationManager* volume_manager_ = nullptr;
    std::vector<PathScaleAgent> terrain_agents_;
    std::vector<PathScaleAgent> volume_agents_;
    std::vector<PathScaleVariant> results_;
    std::unique_ptr<NavmeshDebugDraw> navmesh_drawer_;
    std::unique_ptr<VolumeDebugDraw> volume_drawer_;
    detail::VisualList visuals_;
    int pillar_count_ = 0;
    float poll_limit_s_ = default_poll_limit_s;
    float poll_seconds_ = 0.0f;
    float navmesh_gen_ms_ = 0.0f;
    float volume_gen_ms_ = 0.0f;
    Clock::time_point progress_time_{};
};

} // namespace gam
