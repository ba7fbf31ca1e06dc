#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <glm/vec3.hpp>

#include "com/folder.hpp"
#include "com/reflection/value.hpp"
#include "com/runner.hpp"
#include "nav/crowd/agent_handle.hpp"
#include "nav/crowd/agent_params.hpp"
#include "nav/crowd/crowd_slots.hpp"
#include "nav/crowd/velocity_solver.hpp"

namespace nav::detail {

// The agent parameters of a reflected "add_agent": defaults, replaced by the members named
// like the fields. A member that is not a FLOAT is a TypeError; values out of range are left to
// the crowd, which refuses the agent.
AgentParams agent_params_from(const com::Reflection::ValueOBJECT::payload_type& members);

// The last target of one agent and the navigation item it was added on (weak: the item may go).
struct AgentTarget {
    glm::vec3 target{0.0f};
    bool has_target = false;
    com::ItemRef source;
};

// What both navigation managers do alike: a crowd, folders of agent and obstacle handles named
// after the manager, obstacle velocities and a crowd update every round, and a replan of every
// enabled agent with a target at a fixed interval. `Source` is the navigation item agents are
// added on; `aim` gives a slot the search structure of such an item (or none).
template <class Crowd, class Source>
class NavigationManager : public com::Runner {
public:
    explicit NavigationManager(std::string name) : com::Runner(std::move(name), false) {}
    ~NavigationManager() noexcept(false) override = default;

    // Stores the interval and replaces the crowd by a fresh one (waiting for the old one's
    // searches), which keeps the chosen velocity solver; handles of the old crowd are no longer
    // served.
    void setup(float replan_interval);
    Crowd* crowd() const { return crowd_.get(); }
    com::Folder* agents_folder() const { return static_cast<com::Folder*>(agents_.get()); }
    com::Folder* obstacles_folder() const { return static_cast<com::Folder*>(obstacles_.get()); }
    float replan_interval() const { return replan_interval_; }
    const std::unordered_map<std::int32_t, AgentTarget>& targets() const { return targets_; }

    // Frees the agent's slot, forgets its target and erases the handle; refuses (with a
    // message) a handle this manager's crowd did not bind.
    void remove_agent(AgentHandle* handle);
    DynamicObstacleHandle* add_obstacle(const std::string& name, const glm::vec3& position, float radius);
    // Erases an obstacle of this manager's folder; refuses (with a message) any other.
    void remove_obstacle(DynamicObstacleHandle* obstacle);

    // For the handles: a request through the handle of `slot`. The slot is aimed at its item
    // again first, so that a search never starts on an item that has gone.
    void request_move(const AgentHandle& handle, const glm::vec3& target);

    // The crowd's velocity solver, now and for any crowd setup makes.
    void set_velocity_solver(VelocitySolver solver);
    VelocitySolver velocity_solver() const { return solver_; }

    // One round of length dt: obstacle velocities, crowd update, replan when due.
    void advance(float dt);

    void initialize() override;
    void release() override;
    void next_round() override;

protected:
    virtual void aim(int slot, Source* source) = 0;
    // Binds a handle inserted for the claimed slot and records the agent's item.
    void adopt(SlotClaim<Crowd>& claim, AgentHandle& handle, Source* source);
    // "remove_agent", "add_obstacle", "remove_obstacle" and "set_velocity_solver" (which takes
    // "sampled" or "optimal" and reports any other name, keeping the solver).
    void register_handle_functions();
    Source* source_of(std::int32_t slot) const;

    std::unique_ptr<Crowd> crowd_;

private:
    void measure_obstacles(float dt);
    void replan();

    com::ItemRef agents_;
    com::ItemRef obstacles_;
    float replan_interval_ = 0.5f;
    float replan_timer_ = 0.0f;
    VelocitySolver solver_ = VelocitySolver::sampled;
    std::unordered_map<std::int32_t, AgentTarget> targets_;
};

// An agent handle that forwards to the crowd of the manager that created it. The manager is
// held weakly: a handle moved away from its folder outlives it safely.
template <class Manager>
struct ManagedAgentHandle : public AgentHandle {
    using AgentHandle::AgentHandle;
    ~ManagedAgentHandle() noexcept(false) override = default;

    Manager* manager() const { return static_cast<Manager*>(manager_.get()); }
    void set_manager(Manager* manager) { manager_ = manager ? manager->ref() : com::ItemRef{}; }

    void request_move(const glm::vec3& target) override
    {
        if (enabled && usable("not moved"))
            manager()->request_move(*this, target);
    }
    glm::vec3 position() override
    {
        const auto* crowd = usable("no position");
        return crowd ? crowd->position(agent_index) : glm::vec3(0.0f);
    }
    glm::vec3 velocity() override
    {
        const auto* crowd = usable("no velocity");
        return crowd ? crowd->velocity(agent_index) : glm::vec3(0.0f);
    }
    bool reached_goal() override
    {
        const auto* crowd = usable("not at a goal");
        return crowd && crowd->reached_goal(agent_index);
    }
    std::vector<glm::vec3> path() override
    {
        const auto* crowd = usable("no path");
        return crowd ? crowd->path(agent_index) : std::vector<glm::vec3>{};
    }

private:
    // The crowd when this handle is bound to its agent's slot; a crowd that does not serve the
    // handle says so, with `refusal`.
    auto* usable(const char* refusal) const
    {
        Manager* m = manager();
        auto* crowd = m ? m->crowd() : nullptr;
        return crowd && crowd->serves(*this, refusal) ? crowd : nullptr;
    }

    com::ItemRef manager_;
};

} // namespace nav::detail
