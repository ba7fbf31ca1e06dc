#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "nav/crowd/candidate_patterns.hpp"
#include "nav/crowd/crowd_slots.hpp"
#include "nav/crowd/reciprocal_avoidance.hpp"

namespace nav {

class NavmeshPathfinder;

namespace detail {
struct TerrainAgent : AgentCore {
    NavmeshPathfinder* pathfinder = nullptr; // not owned
    std::array<float, 64> area_cost = filled_costs();
    std::uint16_t include_flags = 0xFFFF; // 0xFFFF: unfiltered search

    static std::array<float, 64> filled_costs()
    {
        std::array<float, 64> costs;
        costs.fill(1.0f);
        return costs;
    }
};
} // namespace detail

// Up to 64 agents walking navigation meshes in the ground plane (x, y; z is the height taken
// from the path). Each round: adopt finished searches, follow the paths, choose velocities by
// sampled reciprocal velocity obstacles (or, when chosen, by the optimal reciprocal solver),
// limit acceleration and move. Path searches run on
// worker threads; the pathfinders they search must outlive them (wait_for_pending_paths, or
// the crowd's destruction, waits for all of them).
class TerrainCrowd : public detail::CrowdSlots<detail::TerrainAgent> {
public:
    using Agent = detail::TerrainAgent;

    TerrainCrowd();

    bool rvo_enabled = true;
    std::int32_t angle_samples = 32; // directions per ring, 1..64 when used
    std::int32_t ring_samples = 4;   // rings of speeds, 1..8 when used

    void set_pathfinder(int slot, NavmeshPathfinder* pathfinder);
    void set_area_costs(int slot, const std::array<float, 64>& costs, std::uint16_t include_flags);
    void set_default_pathfinder(NavmeshPathfinder* pathfinder) { default_pathfinder_ = pathfinder; }

    // Starts a search from the agent's position to `target`; false for an inactive or unknown
    // slot or when no pathfinder is set. While a search runs, the request is accepted and not
    // searched.
    bool request_move(int slot, const glm::vec3& target);
    void update(float dt);

    // Every corner of the adopted path, passed ones included.
    std::vector<glm::vec3> path(int slot) const;
    // Candidates per agent in the last round that sampled velocities.
    int candidate_count() const { return pattern_.candidate_count(); }

private:
    void compute_preferred_velocity(Agent& a);
    void hold(Agent& a);
    // Where a pushed agent may stand: the navmesh point nearest to `to`, or where it was when
    // no polygon it may enter is near.
    glm::vec3 keep_on_navmesh(const Agent& a, const glm::vec3& to) const;
    glm::vec3 look_ahead_point(const Agent& a, float distance) const;
    glm::vec3 select_velocity(int slot);
    static void integrate(Agent& a, const glm::vec3& chosen, float dt);

    NavmeshPathfinder* default_pathfinder_ = nullptr;
    bool working_rvo_ = true;
    float round_dt_ = 0.0f;
    detail::RingPattern pattern_;
    detail::ReciprocalSolver<glm::vec2> reciprocal_;
    // Round scratch, sized for the worst case so that a round allocates nothing.
    std::array<glm::vec2, detail::RingPattern::max_candidates> candidates_{};
    detail::Neighbours<2> near_;
};

} // namespace nav
