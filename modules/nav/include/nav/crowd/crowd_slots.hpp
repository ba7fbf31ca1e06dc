#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/crowd/agent_handle.hpp"
#include "nav/crowd/agent_params.hpp"
#include "nav/crowd/pending_path.hpp"
#include "nav/crowd/search_workers.hpp"
#include "nav/crowd/velocity_selection.hpp"

namespace nav::detail {

// What every crowd agent has: its physical parameters and its motion; the crowds add how their
// agents search.
struct AgentCore : AgentParams {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 preferred_velocity{0.0f};
    std::vector<glm::vec3> path;  // corners of the adopted path, first corner first
    std::int32_t path_index = 0;  // the current corner
    bool active = false;
    bool reached_goal = true;  // the path is exhausted or was never given
    std::shared_ptr<PendingPath> pending;  // the search in flight, or finished and not collected

    // True (and the agent stands) when no corner is left; the follower of either crowd starts here.
    bool out_of_path() {
        if (!path.empty() && path_index < std::int32_t(path.size())) return false;
        preferred_velocity = glm::vec3(0.0f);
        reached_goal = true;
        return true;
    }
};

// A fresh number per crowd, never reused, so that a handle of a destroyed crowd never matches
// a new crowd at the same address.
std::uint64_t next_crowd_id();

// The 64 agent slots of a crowd and what both kinds of crowd do with them alike: taking and
// freeing slots, plain queries, handing search results over, and the search workers.
template <class Agent> class CrowdSlots {
public:
    static constexpr int slot_count = crowd_slots;

    CrowdSlots() : id_(next_crowd_id()) {}

    // Takes the lowest-numbered inactive slot with default fields and the given parameters;
    // -1 when every slot is active.
    int add_agent(const glm::vec3& position, const AgentParams& params) {
        for (int s = 0; s < slot_count; ++s) {
            Agent& a = agents_[std::size_t(s)];
            if (a.active) continue;
            a = Agent{};
            a.position = position;
            static_cast<AgentParams&>(a) = params;
            a.active = true;
            a.reached_goal = true;
            return s;
        }
        return -1;
    }

    // The slot's other fields stay until it is reused; its search keeps running and is still
    // waited for.
    void remove_agent(int slot) {
        if (Agent* a = find(slot)) a->active = false;
    }

    // Frees the slot of a handle bound to this crowd; refuses (with a message) any other handle.
    bool remove_agent(const AgentHandle& handle) {
        if (!owns(handle)) {
            std::fprintf(stderr, "[nav] Agent '%s' does not belong to this crowd; not removed.\n", handle.name().c_str());
            return false;
        }
        remove_agent(handle.agent_index);
        return true;
    }

    // Binds a handle to a slot of this crowd.
    void bind(AgentHandle& handle, int slot) const {
        handle.agent_index = slot;
        handle.crowd_id = id_;
    }
    bool owns(const AgentHandle& handle) const {
        return handle.crowd_id == id_ && handle.agent_index >= 0 && handle.agent_index < slot_count;
    }

    glm::vec3 position(int slot) const { return find(slot) ? find(slot)->position : glm::vec3(0.0f); }
    glm::vec3 velocity(int slot) const { return find(slot) ? find(slot)->velocity : glm::vec3(0.0f); }
    bool reached_goal(int slot) const { return find(slot) && find(slot)->reached_goal; }
    bool is_active(int slot) const { return find(slot) && find(slot)->active; }
    std::int32_t capacity() const { return slot_count; }

    // Returns once no search this crowd started is running, including searches of removed
    // agents, whose workers still use what they search.
    void wait_for_pending_paths() const { workers_.wait_all(); }
    int searches_running() const { return workers_.outstanding(); }

    // How workers are started (replaceable to exercise a failing thread start).
    SearchWorkers& workers() { return workers_; }

protected:
    Agent* find(int slot) { return slot >= 0 && slot < slot_count ? &agents_[std::size_t(slot)] : nullptr; }
    const Agent* find(int slot) const { return slot >= 0 && slot < slot_count ? &agents_[std::size_t(slot)] : nullptr; }
    Agent* find_active(int slot) {
        Agent* a = find(slot);
        return a && a->active ? a : nullptr;
    }

    // Starts a search for the slot unless one is still running (which then continues for its
    // old goal; the request counts as accepted).
    bool start_search(Agent& a, const glm::vec3& goal, SearchWorkers::Search search) {
        if (in_flight(a.pending)) return true;
        workers_.launch(a.pending, goal, std::move(search));
        return true;
    }

    // Adopts every finished search result of an active slot; an empty result keeps the old
    // path. With `end_at_goal` the last point becomes the requested goal itself.
    void collect_paths(bool end_at_goal) {
        for (Agent& a : agents_) {
            if (!a.active || !a.pending || !a.pending->ready.load(std::memory_order_acquire)) continue;
            if (!a.pending->path.empty()) {
                a.path = a.pending->path;
                if (end_at_goal) a.path.back() = a.pending->goal;
                a.path_index = 0;
                a.reached_goal = false;
            }
            a.pending.reset();
        }
    }

    // The round after the searches were collected: every active agent follows its path, then
    // every one chooses its velocity from the same snapshot, then all move.
    template <class Follow, class Select, class Integrate>
    void advance(float dt, Follow follow, Select select, Integrate integrate) {
        for (Agent& a : agents_)
            if (a.active) follow(a);
        new_velocities_.fill(glm::vec3(0.0f));
        for (int s = 0; s < slot_count; ++s)
            if (agents_[std::size_t(s)].active) new_velocities_[std::size_t(s)] = select(s);
        for (int s = 0; s < slot_count; ++s)
            if (agents_[std::size_t(s)].active) integrate(agents_[std::size_t(s)], new_velocities_[std::size_t(s)], dt);
    }

    // The other active agents within the choosing agent's neighbour distance that `ignored`
    // does not rule out, in the components that `project` keeps.
    template <int D, class Project, class Ignored>
    void gather_neighbours(int slot, Neighbours<D>& near, Project project, Ignored ignored) const {
        const Agent& self = agents_[std::size_t(slot)];
        const float reach = self.neighbor_dist * self.neighbor_dist;
        int n = 0;
        for (int m = 0; m < slot_count; ++m) {
            const Agent& other = agents_[std::size_t(m)];
            if (m == slot || !other.active) continue;
            const auto rel = project(self.position) - project(other.position);
            const float dist2 = glm::dot(rel, rel);
            if (dist2 > reach || ignored(self, other)) continue;
            const auto v = project(other.velocity);
            for (int k = 0; k < D; ++k) {
                near.rel[std::size_t(k)][std::size_t(n)] = rel[k];
                near.velocity[std::size_t(k)][std::size_t(n)] = v[k];
            }
            const float r = self.radius + other.radius;
            near.gap[std::size_t(n)] = dist2 - r * r;
            ++n;
        }
        near.count = n;
    }

    std::array<Agent, slot_count> agents_{};

private:
    std::array<glm::vec3, slot_count> new_velocities_{};
    std::uint64_t id_;
    SearchWorkers workers_;
};

// A slot taken for an agent that is given back unless a handle was bound to it: inserting a
// handle under a taken name then leaves no agent behind that nothing can remove.
template <class Crowd> class SlotClaim {
public:
    SlotClaim(Crowd& crowd, const glm::vec3& position, const AgentParams& params)
        : crowd_(crowd), slot_(crowd.add_agent(position, params)) {}
    ~SlotClaim() {
        if (slot_ >= 0 && !bound_) crowd_.remove_agent(slot_);
    }
    SlotClaim(const SlotClaim&) = delete;
    SlotClaim& operator=(const SlotClaim&) = delete;

    int slot() const { return slot_; }
    void bind(AgentHandle& handle) {
        crowd_.bind(handle, slot_);
        bound_ = true;
    }

private:
    Crowd& crowd_;
    int slot_;
    bool bound_ = false;
};

} // namespace nav::detail
