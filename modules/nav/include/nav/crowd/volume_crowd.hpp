#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/crowd/candidate_patterns.hpp"
#include "nav/crowd/crowd_slots.hpp"
#include "nav/crowd/reciprocal_avoidance.hpp"

namespace nav {

class VolumeAgent;

namespace detail {
// `height` is kept and not used: flying agents are spheres.
struct FlyingAgent : AgentCore {
    VolumeAgent* volume_agent = nullptr; // not owned
};
} // namespace detail

// Up to 64 flying agents in the free voxels of voxel volumes: the terrain crowd's round in
// three dimensions, with candidate velocities on spherical shells and paths that end exactly
// at the requested goal. Searches run on worker threads, one smoothed search at a time.
class VolumeCrowd : public detail::CrowdSlots<detail::FlyingAgent> {
public:
    using Agent = detail::FlyingAgent;

    VolumeCrowd();

    std::int32_t latitude_samples = 3;  // 1..12 when used
    std::int32_t longitude_samples = 8; // 1..32 when used
    std::int32_t radial_samples = 3;    // 1..8 when used

    void set_volume_agent(int slot, VolumeAgent* agent);
    void set_default_volume_agent(VolumeAgent* agent) { default_volume_agent_ = agent; }

    bool request_move(int slot, const glm::vec3& target);
    void update(float dt);

    // The corners still ahead of an active agent; empty otherwise.
    std::vector<glm::vec3> path(int slot) const;
    int candidate_count() const { return pattern_.candidate_count(); }

private:
    static void compute_preferred_velocity(Agent& a);
    static void hold(Agent& a);
    // Where a pushed agent may stand: `to` while it stays in free voxels, else where it was.
    glm::vec3 keep_in_free_space(const Agent& a, const glm::vec3& to) const;
    glm::vec3 select_velocity(int slot);
    static void integrate(Agent& a, const glm::vec3& chosen, float dt);

    VolumeAgent* default_volume_agent_ = nullptr;
    float round_dt_ = 0.0f;
    detail::ShellPattern pattern_;
    detail::ReciprocalSolver<glm::vec3> reciprocal_;
    std::array<glm::vec3, detail::ShellPattern::max_candidates> candidates_{};
    detail::Neighbours<3> near_;
};

} // namespace nav
