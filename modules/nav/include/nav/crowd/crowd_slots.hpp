#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "math/finite.hpp"
#include "nav/crowd/agent_handle.hpp"
#include "nav/crowd/agent_params.hpp"
#include "nav/crowd/parting.hpp"
#include "nav/crowd/pending_path.hpp"
#include "nav/crowd/search_workers.hpp"
#include "nav/crowd/velocity_selection.hpp"
#include "nav/crowd/velocity_solver.hpp"

namespace nav::detail {

using geometry::finite;

// What every crowd agent has: its physical parameters and its motion; the crowds add how their
// agents search.
struct AgentCore : AgentParams {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 preferred_velocity{0.0f};
    std::vector<glm::vec3> path; // corners of the adopted path, first corner first
    std::int32_t path_index = 0; // the current corner
    bool active = false;
    bool reached_goal = true;             // the path is exhausted or was never given
    std::shared_ptr<PendingPath> pending; // the search in flight, or finished and not collected
    float stalled_for = 0.0f;             // seconds spent nearly standing while still on the way
    float slowed_for = 0.0f;              // seconds spent below 0.3 of the speed while still on the way
    glm::vec3 last_finite{0.0f};          // the position at the end of the last round that kept it finite
    bool said_non_finite = false;         // the one report of a state that turned non-finite is out

    // True (and the agent counts as arrived) when no corner is left; the follower of either
    // crowd starts here and then holds the last point, if there is one.
    bool out_of_path()
    {
        if (!path.empty() && path_index < std::int32_t(path.size()))
            return false;
        preferred_velocity = glm::vec3(0.0f);
        reached_goal = true;
        return true;
    }

    // Speed on the last leg with `left` to go: the linear slow-down within `slow_radius`, and
    // never more than the agent can still brake from before the end.
    float approach_speed(float left, float slow_radius) const
    {
        const float braking = std::sqrt(2.0f * max_acceleration * std::max(left, 0.0f));
        return std::min({max_speed, max_speed * left / slow_radius, braking});
    }

    // Look-ahead of the avoidance with `left` to go on the last leg: contacts predicted after the
    // agent would have covered it do not count, so that a neighbour resting beyond the goal does
    // not hold the agent off its goal.
    float closing_horizon(float left, float slow_radius) const
    {
        const float time_left = left / std::max(approach_speed(left, slow_radius), 1e-3f);
        return std::clamp(time_left, 0.1f, time_horizon);
    }

    // Agents that block each other symmetrically all find standing cheapest and would wait for
    // ever; one that has nearly stood for a while on its way turns its preferred velocity half
    // towards `right` (the same side for everyone), so that a jam starts to turn and loosens.
    template <class V>
    V unstuck(const V& preferred, const V& right) const
    {
        constexpr float patience = 0.5f;
        const float speed = glm::length(preferred);
        // Without a preferred velocity there is nothing to turn.
        if (stalled_for < patience || !(speed > 0.0f))
            return preferred;
        return glm::normalize(preferred + right * speed) * speed;
    }
    // Held below 0.3 of its speed this long on the way, the agent is in a jam (a ring closing in
    // evenly slows down for ever when nothing holds the speed up): the optimal solver then lets
    // the lower slot of two jammed agents go first.
    bool jammed() const
    {
        constexpr float jam_after = 1.5f;
        return slowed_for >= jam_after;
    }
    void note_progress(float dt)
    {
        const float speed = glm::length(velocity);
        stalled_for = speed < 0.1f * max_speed && !reached_goal ? stalled_for + dt : 0.0f;
        slowed_for = speed < 0.3f * max_speed && !reached_goal ? slowed_for + dt : 0.0f;
    }

    // Preferred velocity that holds an arrived agent on `offset` (goal minus position, in the
    // crowd's components): back towards the goal when pushed off, none this close to it.
    template <class V>
    V holding(const V& offset, float slow_radius) const
    {
        constexpr float rest = 0.1f;
        const float left = glm::length(offset);
        return left <= rest ? V(0.0f) : offset * (approach_speed(left, slow_radius) / left);
    }
};

// A fresh number per crowd, never reused, so that a handle of a destroyed crowd never matches
// a new crowd at the same address.
std::uint64_t next_crowd_id();

// The 64 agent slots of a crowd and what both kinds of crowd do with them alike: taking and
// freeing slots, plain queries, handing search results over, and the search workers.
template <class Agent>
class CrowdSlots {
public:
    static constexpr int slot_count = crowd_slots;

    CrowdSlots() : id_(next_crowd_id()) {}

    // Takes the lowest-numbered inactive slot with default fields and the given parameters;
    // -1 when every slot is active, and (with a line saying why) when the position is not
    // finite or a parameter lies outside its range (agent_params_problem).
    int add_agent(const glm::vec3& position, const AgentParams& params)
    {
        if (const std::string problem = agent_params_problem(params); !problem.empty()) {
            std::fprintf(stderr, "%s Agent not added.\n", problem.c_str());
            return -1;
        }
        if (!finite(position)) {
            std::fprintf(stderr, "[nav] Agent position (%g, %g, %g) is not finite; agent not added.\n", position.x,
                         position.y, position.z);
            return -1;
        }
        for (int s = 0; s < slot_count; ++s) {
            Agent& a = agents_[std::size_t(s)];
            if (a.active)
                continue;
            a = Agent{};
            a.position = position;
            a.last_finite = position;
            static_cast<AgentParams&>(a) = params;
            a.active = true;
            a.reached_goal = true;
            return s;
        }
        return -1;
    }

    // The slot's other fields stay until it is reused. A queued search of the slot is dropped;
    // one already running finishes (it is still waited for) and its result is discarded. The
    // slot's generation moves on, so handles bound to it no longer reach it.
    void remove_agent(int slot)
    {
        Agent* a = find_active(slot);
        if (!a)
            return;
        a->active = false;
        workers_.drop(a->pending);
        a->pending.reset();
        ++generation_[std::size_t(slot)];
    }

    // Frees the slot of a handle bound to this crowd and unbinds the handle; refuses (with a
    // message) any other handle.
    bool remove_agent(AgentHandle& handle)
    {
        if (!serves(handle, "not removed"))
            return false;
        remove_agent(handle.agent_index);
        unbind(handle);
        return true;
    }

    // Binds a handle to an active slot of this crowd, as the slot's current agent.
    void bind(AgentHandle& handle, int slot) const
    {
        handle.agent_index = slot;
        handle.crowd_id = id_;
        handle.slot_generation = find(slot) ? generation_[std::size_t(slot)] : 0;
    }
    static void unbind(AgentHandle& handle)
    {
        handle.agent_index = -1;
        handle.crowd_id = 0;
        handle.slot_generation = 0;
    }
    // True when the handle was bound to the agent that holds its slot now.
    bool owns(const AgentHandle& handle) const
    {
        const Agent* a = find(handle.agent_index);
        return handle.crowd_id == id_ && a && a->active &&
            handle.slot_generation == generation_[std::size_t(handle.agent_index)];
    }
    // owns, saying why a call through a handle that is not owned is refused ("[nav] Agent ...").
    bool serves(const AgentHandle& handle, const char* refusal) const
    {
        if (owns(handle))
            return true;
        std::fprintf(stderr, "[nav] Agent '%s' does not belong to this crowd; %s.\n", handle.name().c_str(), refusal);
        return false;
    }

    glm::vec3 position(int slot) const { return find(slot) ? find(slot)->position : glm::vec3(0.0f); }
    glm::vec3 velocity(int slot) const { return find(slot) ? find(slot)->velocity : glm::vec3(0.0f); }
    bool reached_goal(int slot) const { return find(slot) && find(slot)->reached_goal; }
    bool is_active(int slot) const { return find(slot) && find(slot)->active; }
    std::int32_t capacity() const { return slot_count; }

    // Takes effect at the next update; the acceleration limit, the braking at the goal, the
    // parting of overlaps and the loosening of jams apply with either solver.
    void set_velocity_solver(VelocitySolver solver) { solver_ = solver; }
    VelocitySolver velocity_solver() const { return solver_; }

    // Returns once no search this crowd started is running, including searches of removed
    // agents, whose workers still use what they search.
    void wait_for_pending_paths() const { workers_.wait_all(); }
    int searches_running() const { return workers_.outstanding(); }

    // How workers are started (replaceable to exercise a failing thread start).
    SearchWorkers& workers() { return workers_; }

protected:
    Agent* find(int slot) { return slot >= 0 && slot < slot_count ? &agents_[std::size_t(slot)] : nullptr; }
    const Agent* find(int slot) const { return slot >= 0 && slot < slot_count ? &agents_[std::size_t(slot)] : nullptr; }
    Agent* find_active(int slot)
    {
        Agent* a = find(slot);
        return a && a->active ? a : nullptr;
    }

    // Queues a search on `target` (what the search reads) for the slot unless one is still
    // in flight (which then continues for its old goal; the request counts as accepted).
    bool start_search(Agent& a, const glm::vec3& goal, const void* target, SearchWorkers::Search search)
    {
        if (in_flight(a.pending))
            return true;
        workers_.launch(a.pending, goal, target, std::move(search));
        return true;
    }

    // Adopts every finished search result of an active slot; an empty result keeps the old
    // path. With `end_at_goal` the last point becomes the requested goal itself.
    void collect_paths(bool end_at_goal)
    {
        for (Agent& a : agents_) {
            if (!a.active || !a.pending || !a.pending->ready.load(std::memory_order_acquire))
                continue;
            if (!a.pending->path.empty()) {
                a.path = a.pending->path;
                if (end_at_goal)
                    a.path.back() = a.pending->goal;
                a.path_index = 0;
                a.reached_goal = false;
            }
            a.pending.reset();
        }
    }

    // The round after the searches were collected: every active agent follows its path, then
    // every one chooses its velocity from the same snapshot, then all move.
    template <class Follow, class Select, class Integrate>
    void advance(float dt, Follow follow, Select select, Integrate integrate)
    {
        contain_non_finite();
        active_count_ = 0;
        for (Agent& a : agents_)
            if (a.active) {
                follow(a);
                ++active_count_;
            }
        new_velocities_.fill(glm::vec3(0.0f));
        for (int s = 0; s < slot_count; ++s)
            if (agents_[std::size_t(s)].active)
                new_velocities_[std::size_t(s)] = select(s);
        for (int s = 0; s < slot_count; ++s) {
            Agent& a = agents_[std::size_t(s)];
            if (!a.active)
                continue;
            integrate(a, new_velocities_[std::size_t(s)], dt);
            a.note_progress(dt);
        }
        contain_non_finite();
    }

    // Puts every active agent whose position or velocity is not finite back where it last was
    // finite, stopped, and says so once per agent; no other agent reads the non-finite state.
    // The crowds call it where a step may have left one: before and after the moves of a
    // round, and at its end.
    void contain_non_finite()
    {
        for (int s = 0; s < slot_count; ++s) {
            Agent& a = agents_[std::size_t(s)];
            if (!a.active)
                continue;
            if (finite(a.position) && finite(a.velocity)) {
                a.last_finite = a.position;
                continue;
            }
            a.position = a.last_finite;
            a.velocity = glm::vec3(0.0f);
            a.preferred_velocity = glm::vec3(0.0f);
            if (a.said_non_finite)
                continue;
            a.said_non_finite = true;
            std::fprintf(stderr, "[nav] agent %d turned non-finite; put back at (%.3f, %.3f, %.3f) and stopped.\n", s,
                         a.position.x, a.position.y, a.position.z);
        }
    }

    // The other active agents within the choosing agent's neighbour distance that `ignored`
    // does not rule out, in the components that `project` keeps.
    template <int D, class Project, class Ignored>
    void gather_neighbours(int slot, Neighbours<D>& near, Project project, Ignored ignored) const
    {
        const Agent& self = agents_[std::size_t(slot)];
        const float reach = self.neighbor_dist * self.neighbor_dist;
        int n = 0;
        for (int m = 0; m < slot_count; ++m) {
            const Agent& other = agents_[std::size_t(m)];
            if (m == slot || !other.active)
                continue;
            auto rel = project(self.position) - project(other.position);
            float dist2 = glm::dot(rel, rel);
            // At one point: seen a millimetre off in the pair's parting direction, so that the
            // two choose to leave each other the opposite ways.
            if (dist2 < coincident * coincident) {
                rel = parting_direction<decltype(rel)>(slot, m) * 1e-3f;
                dist2 = glm::dot(rel, rel);
            }
            if (dist2 > reach || ignored(self, other))
                continue;
            const auto v = project(other.velocity);
            for (int k = 0; k < D; ++k) {
                near.rel[std::size_t(k)][std::size_t(n)] = rel[k];
                near.velocity[std::size_t(k)][std::size_t(n)] = v[k];
            }
            const float r = self.radius + other.radius;
            near.gap[std::size_t(n)] = dist2 - r * r;
            near.give_way[std::size_t(n)] = self.jammed() && other.jammed() ? (m < slot ? 1 : -1) : 0;
            ++n;
        }
        near.count = n;
    }

    // After the move, overlapping pairs that `ignored` does not rule out are pushed apart along
    // their centre line, each by half the overlap (and a little clearance), in at most three
    // passes; no agent moves more than its radius in a round. `project` keeps the crowd's components (to the same
    // vector type as `lift` takes back), and `place` answers where an agent pushed towards a position may stand (static
    // geometry); it is asked only for pushed agents.
    template <class Project, class Lift, class Ignored, class Place>
    void separate(Project project, Lift lift, Ignored ignored, Place place)
    {
        using V = decltype(project(glm::vec3(0.0f)));
        constexpr int passes = 3;
        // Parted pairs end this far clear of contact: touching ones could only move straight
        // apart, while a gap lets them slide past each other.
        constexpr float clearance = 0.02f;
        int active[slot_count];
        int count = 0;
        for (int s = 0; s < slot_count; ++s)
            if (agents_[std::size_t(s)].active)
                active[count++] = s;
        bool pushed_any = false;
        for (int pass = 0; pass < passes; ++pass) {
            bool moved = false;
            for (int i = 0; i < count; ++i) {
                const Agent& a = agents_[std::size_t(active[i])];
                for (int j = i + 1; j < count; ++j) {
                    const Agent& b = agents_[std::size_t(active[j])];
                    const float reach = a.radius + b.radius;
                    glm::vec3& push_a = pushes_[std::size_t(active[i])];
                    glm::vec3& push_b = pushes_[std::size_t(active[j])];
                    const V rel = pushed_any ? project(a.position + push_a) - project(b.position + push_b)
                                             : project(a.position) - project(b.position);
                    const float d2 = glm::dot(rel, rel);
                    if (d2 >= reach * reach || ignored(a, b))
                        continue;
                    if (!pushed_any) {
                        pushes_.fill(glm::vec3(0.0f));
                        pushed_any = true;
                    }
                    const float d = std::sqrt(d2);
                    const V along = d > coincident ? rel / d : parting_direction<V>(active[i], active[j]);
                    const glm::vec3 half = lift(along * (0.5f * (reach + clearance - d)));
                    push_a += half;
                    push_b -= half;
                    moved = true;
                }
            }
            if (!moved)
                break;
        }
        if (!pushed_any)
            return;
        for (int i = 0; i < count; ++i) {
            Agent& a = agents_[std::size_t(active[i])];
            glm::vec3 p = pushes_[std::size_t(active[i])];
            const float length = glm::length(p);
            if (length < 1e-7f)
                continue;
            if (length > a.radius)
                p *= a.radius / length;
            a.position = place(a, a.position + p);
        }
    }

    std::array<Agent, slot_count> agents_{};
    int active_count_ = 0; // active agents in this round

private:
    std::array<glm::vec3, slot_count> new_velocities_{};
    std::array<glm::vec3, slot_count> pushes_{};
    std::array<std::uint32_t, slot_count> generation_{};
    std::uint64_t id_;
    VelocitySolver solver_ = VelocitySolver::sampled;
    SearchWorkers workers_;
};

// A slot taken for an agent that is given back unless a handle was bound to it: inserting a
// handle under a taken name then leaves no agent behind that nothing can remove.
template <class Crowd>
class SlotClaim {
public:
    SlotClaim(Crowd& crowd, const glm::vec3& position, const AgentParams& params)
        : crowd_(crowd), slot_(crowd.add_agent(position, params))
    {
    }
    ~SlotClaim()
    {
        if (slot_ >= 0 && !bound_)
            crowd_.remove_agent(slot_);
    }
    SlotClaim(const SlotClaim&) = delete;
    SlotClaim& operator=(const SlotClaim&) = delete;

    int slot() const { return slot_; }
    void bind(AgentHandle& handle)
    {
        crowd_.bind(handle, slot_);
        bound_ = true;
    }

private:
    Crowd& crowd_;
    int slot_;
    bool bound_ = false;
};

} // namespace nav::detail
