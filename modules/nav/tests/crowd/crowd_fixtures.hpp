#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>

#include "nav/crowd/terrain_crowd.hpp"
#include "nav/crowd/volume_crowd.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/voxel/voxel_agent.hpp"

namespace nav::test {

// Crowds whose slots a test may set up directly.
template <class Crowd>
struct Open : Crowd {
    typename Crowd::Agent& agent(int slot) { return this->agents_[std::size_t(slot)]; }
};
using OpenTerrainCrowd = Open<TerrainCrowd>;
using OpenVolumeCrowd = Open<VolumeCrowd>;

// A flat square ground from (-half, -half) to (half, half) at height 0.
inline std::unique_ptr<NavmeshPathfinder> flat_ground(float half, float cell_size = 0.5f)
{
    const std::vector<float> v = {-half, -half, 0, half, -half, 0, half, half, 0, -half, half, 0};
    const std::vector<std::int32_t> i = {0, 1, 2, 0, 2, 3};
    NavmeshSettings s;
    s.cell_size = cell_size;
    s.agent_radius = 0.35f;
    s.max_edge_len = 8.0f;
    auto p = std::make_unique<NavmeshPathfinder>();
    p->generate(v, i, s);
    return p;
}

// An empty cube from (-half, -half, -half) to (half, half, half): its two corners bound the
// grid and one degenerate triangle at the lower corner is all the geometry.
inline std::unique_ptr<VolumeAgent> open_volume(float half, float cell_size = 0.5f)
{
    auto agent = std::make_unique<VolumeAgent>();
    agent->build({-half, -half, -half, half, half, half}, {0, 0, 0}, VolumeSettings{cell_size, cell_size, 0.4f});
    return agent;
}

// The benchmarks' agents: radius 0.35, speed 10; walkers turn at 12 with a horizon of 2 s,
// fliers at 8 with 2.5 s.
inline AgentParams fast_agent(float max_acceleration, float time_horizon)
{
    AgentParams p;
    p.radius = 0.35f;
    p.height = 1.8f;
    p.max_speed = 10.0f;
    p.max_acceleration = max_acceleration;
    p.time_horizon = time_horizon;
    return p;
}

// A crowd with what it searches: walkers on a flat 60 m ground, fliers in an open 30 m box.
struct Walkers {
    std::unique_ptr<NavmeshPathfinder> ground = flat_ground(30.0f);
    OpenTerrainCrowd crowd;
    static constexpr bool in_plane = true;
    Walkers() { crowd.set_default_pathfinder(ground.get()); }
    static AgentParams agent() { return fast_agent(12.0f, 2.0f); }
    void few_samples()
    {
        crowd.angle_samples = 3;
        crowd.ring_samples = 1;
    }
};
struct Fliers {
    std::unique_ptr<VolumeAgent> box = open_volume(15.0f);
    OpenVolumeCrowd crowd;
    static constexpr bool in_plane = false;
    Fliers() { crowd.set_default_volume_agent(box.get()); }
    static AgentParams agent() { return fast_agent(8.0f, 2.5f); }
    void few_samples()
    {
        crowd.latitude_samples = 1;
        crowd.longitude_samples = 3;
        crowd.radial_samples = 1;
    }
};

// The same worlds choosing velocities with the optimal solver.
template <class World>
struct Optimal : World {
    Optimal() { this->crowd.set_velocity_solver(VelocitySolver::optimal); }
};

// Starts the worker after a pause, so that a test can act while its search is surely running.
inline void late_start(std::function<void()> work)
{
    std::thread([work = std::move(work)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        work();
    }).detach();
}

inline void failing_start(std::function<void()>)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Smallest distance between two active agents.
template <class Crowd>
float closest_pair(const Crowd& crowd, bool in_plane)
{
    float best = 1e30f;
    for (int i = 0; i < crowd.capacity(); ++i)
        for (int j = i + 1; j < crowd.capacity(); ++j) {
            if (!crowd.is_active(i) || !crowd.is_active(j))
                continue;
            glm::vec3 d = crowd.position(i) - crowd.position(j);
            if (in_plane)
                d.z = 0.0f;
            best = std::min(best, glm::length(d));
        }
    return best;
}

} // namespace nav::test
