/*
 * Moves walking agents across a navmesh: x and y are steered and integrated, while z is read off
 * the path. An update first collects path results, then has each agent derive a preferred velocity
 * from its path, choose a velocity with its neighbours in view and integrate it under an
 * acceleration limit. With avoidance on, overlapping agents are then pushed apart and each push is
 * brought back onto the navmesh. Containment of non-finite state comes last, after the steps that
 * write positions and velocities.
 */
#include "nav/crowd/terrain_crowd.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "nav/navmesh/navmesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"

namespace nav {

namespace {

constexpr float corner_reach = 1.5f;     // a corner on the way counts as passed this close
constexpr float goal_reach = 0.4f;       // the last corner counts as reached this close
constexpr float look_ahead = 1.5f;       // the follower steers at the point this far along the path
constexpr float slow_down_radius = 1.5f; // speed falls linearly within this distance of the end

glm::vec2 plane(const glm::vec3& v) { return {v.x, v.y}; }
glm::vec3 lift(const glm::vec2& v) { return {v.x, v.y, 0.0f}; }

// Agents whose heights differ by more than their heights together are on other floors.
bool on_other_floors(const detail::TerrainAgent& self, const detail::TerrainAgent& other)
{
    // Squaring both sides makes the sign of dz irrelevant. With two heights of 2, a difference of
    // exactly 4 still counts as the same floor (16 > 16 is false).
    const float dz = self.position.z - other.position.z, stack = self.height + other.height;
    return dz * dz > stack * stack;
}

} // namespace

TerrainCrowd::TerrainCrowd()
{
    // The freed address is only compared, not dereferenced. An agent that loses its own pathfinder
    // falls back to the default one, and without a default request_move answers false.
    workers().set_forget([this](const void* freed) {
        if (default_pathfinder_ == freed)
            default_pathfinder_ = nullptr;
        for (Agent& a : agents_)
            if (a.pathfinder == freed)
                a.pathfinder = nullptr;
    });
}

void TerrainCrowd::set_pathfinder(int slot, NavmeshPathfinder* pathfinder)
{
    if (Agent* a = find(slot))
        a->pathfinder = pathfinder;
}

void TerrainCrowd::set_area_costs(int slot, const std::array<float, 64>& costs, std::uint16_t include_flags)
{
    if (Agent* a = find(slot)) {
        a->area_cost = costs;
        a->include_flags = include_flags;
    }
}

bool TerrainCrowd::request_move(int slot, const glm::vec3& target)
{
    Agent* a = find_active(slot);
    if (!a)
        return false;
    // An agent's own pathfinder takes precedence over the crowd's default; keep_on_navmesh picks
    // in the same order, so search and push use the same mesh.
    NavmeshPathfinder* nav = a->pathfinder ? a->pathfinder : default_pathfinder_;
    if (!nav)
        return false;
    // The search works on copies of the start, mask and costs, so later changes to the agent do
    // not reach into it.
    const glm::vec3 start = a->position;
    // Any mask other than 0xFFFF selects the filtered search, which is the one that receives the
    // area costs.
    const bool use_filter = a->include_flags != 0xFFFF;
    const std::uint16_t flags = a->include_flags;
    const std::array<float, 64> costs = a->area_cost;
    return start_search(*a, target, nav, [nav, start, use_filter, flags, costs](const glm::vec3& goal) {
        std::vector<glm::vec3> path =
            use_filter ? nav->find_path_filtered(start, goal, costs, flags) : nav->find_path(start, goal);
        // A single point has no leg to follow, so it is turned into an empty path.
        if (path.size() < 2)
            path.clear();
        return path;
    });
}

std::vector<glm::vec3> TerrainCrowd::path(int slot) const
{
    // Returns a copy of the whole stored path, corners already passed included. An unknown slot
    // gives an empty list.
    const Agent* a = find(slot);
    return a ? a->path : std::vector<glm::vec3>{};
}

void TerrainCrowd::update(float dt)
{
    // The setting is read once per round, so that velocity choice and separation agree on it.
    working_rvo_ = rvo_enabled;
    // select_velocity receives just a slot, so the step length reaches it through this member.
    round_dt_ = dt;
    pattern_.configure(angle_samples, ring_samples);
    // Collecting before advancing lets a path that has arrived steer its agent in this same round.
    collect_paths(false);
    advance(
        dt, [this](Agent& a) { compute_preferred_velocity(a); }, [this](int s) { return select_velocity(s); },
        &TerrainCrowd::integrate);
    // Separation works on the positions that integrate has just written, so it has to follow
    // advance.
    if (working_rvo_)
        separate(plane, lift, on_other_floors,
                 [this](const Agent& a, const glm::vec3& to) { return keep_on_navmesh(a, to); });
    contain_non_finite();
}

glm::vec3 TerrainCrowd::keep_on_navmesh(const Agent& a, const glm::vec3& to) const
{
    const NavmeshPathfinder* nav = a.pathfinder ? a.pathfinder : default_pathfinder_;
    if (!nav)
        return to;
    NavmeshQuery query;
    // The query is bound to the mesh of the pathfinder chosen above, and the filter admits
    // polygons by the agent's own include mask.
    query.init(nav->navmesh_data());
    AreaFilter filter;
    filter.include_mask = a.include_flags;
    // The push is at most the radius; the box reaches a little further and a height up and down.
    const float across = a.radius * 2.0f;
    // Height is the middle component in navigation space, so the agent's height sits between the
    // two horizontal reaches. A radius of 0.4 gives a reach of 0.8.
    const NearestPolygon on = query.nearest_polygon_point(to_navigation_space(to), {across, a.height, across}, filter);
    // A zero reference means no polygon was found in the box; the push is then dropped and the
    // agent stays where it was.
    if (on.ref == 0)
        return a.position;
    return to_world_space(on.point);
}

// Skips the corners already passed, then steers at a point further along the path. Without a path,
// or once it is used up, the agent is handed to hold.
void TerrainCrowd::compute_preferred_velocity(Agent& a)
{
    if (a.out_of_path())
        return hold(a);
    const int size = int(a.path.size());
    while (a.path_index < size) {
        const glm::vec3& corner = a.path[std::size_t(a.path_index)];
        const glm::vec2 to_corner = plane(corner) - plane(a.position);
        const bool last = a.path_index + 1 >= size;
        const float threshold = last ? goal_reach : corner_reach;
        bool passed = glm::dot(to_corner, to_corner) <= threshold * threshold;
        if (!passed && !last) {
            // Catches corners that were cut wide. With the corner at (10, 0), the next at (10, 10)
            // and the agent at (8, 1), the squared distance 5 exceeds 2.25, but (2, -1) dot (0,
            // 10) is -10, so the corner is passed.
            const glm::vec2 next_leg = plane(a.path[std::size_t(a.path_index + 1)]) - plane(corner);
            passed = glm::dot(to_corner, next_leg) < 0.0f; // already beyond it along the next leg
        }
        if (!passed)
            break;
        ++a.path_index;
    }
    // The loop may just have consumed the last corner, so the check is repeated before the path is
    // indexed again.
    if (a.out_of_path())
        return hold(a);
    const glm::vec2 d = plane(look_ahead_point(a, look_ahead)) - plane(a.position);
    const float length = glm::length(d);
    // With the target practically underfoot there is no direction to divide out, so the agent asks
    // for standstill.
    if (length < 1e-4f) {
        a.preferred_velocity = glm::vec3(0.0f);
        return;
    }
    float speed = a.max_speed;
    // Speed falls only on the way to the last corner; corners in between are taken at full speed.
    if (a.path_index == size - 1) {
        const float left = glm::length(plane(a.path.back()) - plane(a.position));
        speed = a.approach_speed(left, slow_down_radius);
    }
    const glm::vec2 v = d / length * speed;
    // (d.y, -d.x) is the direction to the right of travel: heading (1, 0) gives (0, -1).
    a.preferred_velocity = glm::vec3(a.unstuck(v, glm::vec2(d.y, -d.x) / length), 0.0f);
    a.reached_goal = false;
}

void TerrainCrowd::hold(Agent& a)
{
    // Without a path there is no end point to hold, and the preferred velocity is left as it is.
    if (!a.path.empty())
        a.preferred_velocity = lift(a.holding(plane(a.path.back()) - plane(a.position), slow_down_radius));
}

// Measures the distance along the path from the agent's position. With 1.5 to go and the current
// corner 1.0 away, the result lies 0.5 into the next leg.
glm::vec3 TerrainCrowd::look_ahead_point(const Agent& a, float distance) const
{
    glm::vec3 from = a.position;
    float remaining = distance;
    for (int i = a.path_index; i < int(a.path.size()); ++i) {
        const glm::vec3& q = a.path[std::size_t(i)];
        const glm::vec2 leg = plane(q) - plane(from);
        const float length = glm::length(leg);
        // A leg of almost no length would make the division below blow up; it is stepped over and
        // uses up no distance.
        if (length < 1e-6f) {
            from = q;
            continue;
        }
        if (length >= remaining) {
            const float t = remaining / length;
            return {from.x + leg.x * t, from.y + leg.y * t, from.z + (q.z - from.z) * t};
        }
        remaining -= length;
        from = q;
        if (i > a.path_index)
            break; // the current corner and at most one after it
    }
    // Reached when the path or the permitted corners run out before the distance does; the result
    // is the last corner visited.
    return from;
}

glm::vec3 TerrainCrowd::select_velocity(int slot)
{
    const Agent& a = agents_[std::size_t(slot)];
    if (!working_rvo_)
        return a.preferred_velocity;
    gather_neighbours(slot, near_, plane, on_other_floors);
    float horizon = a.time_horizon;
    // On the last leg the horizon is derived from the remaining distance to the goal instead of
    // the agent's full time horizon.
    if (!a.path.empty() && a.path_index + 1 >= int(a.path.size()))
        horizon = a.closing_horizon(glm::length(plane(a.path.back()) - plane(a.position)), slow_down_radius);
    const detail::Chooser<glm::vec2> self{plane(a.preferred_velocity),    plane(a.velocity), a.max_speed, horizon,
                                          a.max_acceleration * round_dt_, active_count_ > 1};
    if (velocity_solver() == VelocitySolver::optimal)
        return lift(reciprocal_.choose(self, near_, round_dt_));
    const int count = pattern_.fill(slot, a.max_speed, self.preferred, candidates_.data());
    return glm::vec3(detail::choose_velocity(candidates_.data(), count, self, near_), 0.0f);
}

void TerrainCrowd::integrate(Agent& a, const glm::vec3& chosen, float dt)
{
    const glm::vec2 delta = plane(chosen) - plane(a.velocity);
    const float change = glm::length(delta);
    const float limit = a.max_acceleration * dt;
    // Shortens the change but keeps its direction. With a limit of 0.4 and a wanted change of 1.0,
    // the step is 0.4 of the difference.
    const glm::vec2 step = change > limit && change > 1e-6f ? delta * (limit / change) : delta;
    a.velocity = glm::vec3(plane(a.velocity) + step, 0.0f);
    a.position.x += a.velocity.x * dt;
    a.position.y += a.velocity.y * dt;
    const int size = int(a.path.size());
    // Without a current leg there is nothing to take a height from, so z stays as it was.
    if (size == 0 || a.path_index >= size)
        return;
    // At index 0 both ends are the same corner, so the leg has no length and z takes that corner's
    // height.
    const glm::vec3& p0 = a.path[std::size_t(std::max(a.path_index - 1, 0))];
    const glm::vec3& p1 = a.path[std::size_t(a.path_index)];
    const glm::vec2 leg = plane(p1) - plane(p0);
    const float leg2 = glm::dot(leg, leg);
    if (leg2 > 1e-8f) {
        // Projects the agent onto the leg; the clamp keeps z between the heights of the two
        // corners when the agent is before or beyond them.
        const float t = std::clamp(glm::dot(plane(a.position) - plane(p0), leg) / leg2, 0.0f, 1.0f);
        a.position.z = p0.z + t * (p1.z - p0.z);
    } else {
        a.position.z = p1.z;
    }
}

} // namespace nav
