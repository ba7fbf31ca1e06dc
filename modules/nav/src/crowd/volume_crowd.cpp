/*
 * Moves flying agents through a voxel volume, with all three axes steered and integrated. An
 * update collects path results, then has each agent aim at its current corner, choose a velocity
 * among its neighbours and integrate it under an acceleration limit. Separation follows on the new
 * positions and accepts a push only where the grid is open, and containment of non-finite state
 * closes the round.
 */
#include "nav/crowd/volume_crowd.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "nav/voxel/voxel_agent.hpp"

namespace nav {

namespace {

constexpr float corner_reach = 0.6f;
constexpr float goal_reach = 0.12f;
constexpr float slow_down_radius = 2.0f;

} // namespace

VolumeCrowd::VolumeCrowd()
{
    // Clears pointers that equal the freed address, in the default and in the agents, so that
    // request_move and keep_in_free_space no longer pick it up.
    workers().set_forget([this](const void* freed) {
        if (default_volume_agent_ == freed)
            default_volume_agent_ = nullptr;
        for (Agent& a : agents_)
            if (a.volume_agent == freed)
                a.volume_agent = nullptr;
    });
}

void VolumeCrowd::set_volume_agent(int slot, VolumeAgent* agent)
{
    if (Agent* a = find(slot))
        a->volume_agent = agent;
}

bool VolumeCrowd::request_move(int slot, const glm::vec3& target)
{
    Agent* a = find_active(slot);
    if (!a)
        return false;
    VolumeAgent* nav = a->volume_agent ? a->volume_agent : default_volume_agent_;
    if (!nav)
        return false;
    // The start is copied into the search, which therefore reads nothing from the agent.
    const glm::vec3 start = a->position;
    return start_search(*a, target, nav,
                        [nav, start](const glm::vec3& goal) { return nav->find_path_smooth(start, goal); });
}

std::vector<glm::vec3> VolumeCrowd::path(int slot) const
{
    const Agent* a = find(slot);
    if (!a || !a->active || a->path_index >= int(a->path.size()))
        return {};
    // Returns only the part still ahead, starting at the current corner; inactive agents and
    // finished paths give an empty list.
    return {a->path.begin() + a->path_index, a->path.end()};
}

void VolumeCrowd::update(float dt)
{
    // The pattern has to be set before advance, because select_velocity fills its candidates from
    // it.
    pattern_.configure(latitude_samples, longitude_samples, radial_samples);
    round_dt_ = dt;
    collect_paths(true);
    advance(
        dt, &VolumeCrowd::compute_preferred_velocity, [this](int s) { return select_velocity(s); },
        &VolumeCrowd::integrate);
    const auto same = [](const glm::vec3& v) { return v; };
    // There are no floors in a volume, so no pair is excluded for its height difference.
    separate(
        same, same, [](const Agent&, const Agent&) { return false; },
        [this](const Agent& a, const glm::vec3& to) { return keep_in_free_space(a, to); });
    contain_non_finite();
}

glm::vec3 VolumeCrowd::keep_in_free_space(const Agent& a, const glm::vec3& to) const
{
    const VolumeAgent* nav = a.volume_agent ? a.volume_agent : default_volume_agent_;
    // Without an agent or with an empty grid there is nothing to test against, and the push is
    // accepted as it is.
    if (!nav || nav->grid().empty())
        return to;
    const VoxelGrid& grid = nav->grid();
    // The push is shorter than a voxel, so its end and its middle tell whether it stays free.
    const bool free =
        grid.is_open(grid.world_to_voxel(to)) && grid.is_open(grid.world_to_voxel(0.5f * (a.position + to)));
    return free ? to : a.position;
}

// Skips passed corners and then aims straight at the current one, without a look-ahead point.
// Agents without a remaining path go to hold.
void VolumeCrowd::compute_preferred_velocity(Agent& a)
{
    if (a.out_of_path())
        return hold(a);
    const int size = int(a.path.size());
    while (a.path_index < size) {
        const glm::vec3& corner = a.path[std::size_t(a.path_index)];
        const glm::vec3 to_corner = corner - a.position;
        const bool last = a.path_index == size - 1;
        const float threshold = last ? goal_reach : corner_reach;
        bool passed = glm::dot(to_corner, to_corner) <= threshold * threshold;
        if (!passed && !last) {
            if (a.path_index > 0) {
                // Crossed the plane through the corner, across the leg it came along.
                const glm::vec3 in_dir = glm::normalize(corner - a.path[std::size_t(a.path_index - 1)]);
                // With the previous corner at (0, 0, 0), this one at (5, 0, 0) and the agent at
                // (5.1, 2, 0), the product is 0.1: passed, although the corner is 2 away.
                passed = glm::dot(a.position - corner, in_dir) >= 0.0f;
            } else {
                // The first corner has no leg leading to it, so the leg after it decides: the
                // corner is passed once it lies behind the agent along that leg.
                passed = glm::dot(to_corner, a.path[1] - corner) < 0.0f;
            }
        }
        if (!passed)
            break;
        ++a.path_index;
    }
    if (a.out_of_path())
        return hold(a);
    const glm::vec3 d = a.path[std::size_t(a.path_index)] - a.position;
    const float length = glm::length(d);
    float speed = a.max_speed;
    // The slowdown applies to the last corner only, where length is the straight distance left.
    if (a.path_index == size - 1)
        speed = a.approach_speed(length, slow_down_radius);
    // Right of the way about the vertical, or about x for a way straight up or down.
    const glm::vec3 across = glm::cross(d, std::abs(d.z) < 0.99f * length ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0));
    // A way parallel to the chosen axis would give a zero cross product that cannot be normalised,
    // hence the switch of axis near the vertical. Heading along x gives (0, -1, 0).
    a.preferred_velocity = a.unstuck(d / length * speed, glm::normalize(across));
    a.reached_goal = false;
}

void VolumeCrowd::hold(Agent& a)
{
    // Pulls towards the end of the path; with no path the preferred velocity is left unchanged.
    if (!a.path.empty())
        a.preferred_velocity = a.holding(a.path.back() - a.position, slow_down_radius);
}

glm::vec3 VolumeCrowd::select_velocity(int slot)
{
    const Agent& a = agents_[std::size_t(slot)];
    gather_neighbours(
        slot, near_, [](const glm::vec3& v) { return v; }, [](const Agent&, const Agent&) { return false; });
    float horizon = a.time_horizon;
    // On the last leg the horizon follows from the distance left to the goal.
    if (!a.path.empty() && a.path_index + 1 >= int(a.path.size()))
        horizon = a.closing_horizon(glm::length(a.path.back() - a.position), slow_down_radius);
    const detail::Chooser<glm::vec3> self{a.preferred_velocity,           a.velocity,       a.max_speed, horizon,
                                          a.max_acceleration * round_dt_, active_count_ > 1};
    // The optimal solver computes its answer from the neighbours directly, so the candidate
    // pattern is filled only for the sampled one.
    if (velocity_solver() == VelocitySolver::optimal)
        return reciprocal_.choose(self, near_, round_dt_);
    const int count = pattern_.fill(slot, a.max_speed, a.preferred_velocity, candidates_.data());
    return detail::choose_velocity(candidates_.data(), count, self, near_);
}

void VolumeCrowd::integrate(Agent& a, const glm::vec3& chosen, float dt)
{
    const glm::vec3 delta = chosen - a.velocity;
    const float change = glm::length(delta);
    const float limit = a.max_acceleration * dt;
    // A change within the limit takes the chosen velocity exactly; a larger one is shortened along
    // its direction. With a limit of 0.5 and a change of 2, a quarter of it is applied.
    a.velocity = change > limit && change > 1e-6f ? a.velocity + delta * (limit / change) : chosen;
    a.position += a.velocity * dt;
}

} // namespace nav
