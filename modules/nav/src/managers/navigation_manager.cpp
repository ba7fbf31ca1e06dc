/*
 * Runs a crowd of agents over navigation sources, with the crowd and source types as template
 * parameters. The derived managers add agents and supply aim(), which points a slot at its source;
 * this base keeps the last target and source of each slot, steps the crowd every round and repeats
 * the move requests at an interval. initialize() creates the folders for agents and obstacles, and
 * setup() must create the crowd before agents can be added or moved.
 */
#include "nav/managers/navigation_manager.hpp"

#include <cstdio>

#include "com/reflection/bind.hpp"
#include "nav/crowd/terrain_crowd.hpp"
#include "nav/crowd/volume_crowd.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/items/volume_node.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace nav::detail {

namespace R = com::Reflection;

// Reads agent parameters from a reflected object. A missing key keeps its default and an unknown
// key is ignored, so an object with just "radius" changes nothing else. A known key whose value is
// not a FLOAT throws a TypeError naming it.
AgentParams agent_params_from(const R::ValueOBJECT::payload_type& members)
{
    AgentParams params;
    // Each key is paired with a pointer to its member, so one loop serves them all and a new FLOAT
    // parameter needs one more row.
    const struct {
        const char* key;
        float AgentParams::*field;
    } fields[] = {
        {"radius", &AgentParams::radius},
        {"height", &AgentParams::height},
        {"max_speed", &AgentParams::max_speed},
        {"max_acceleration", &AgentParams::max_acceleration},
        {"neighbor_dist", &AgentParams::neighbor_dist},
        {"time_horizon", &AgentParams::time_horizon},
    };
    for (const auto& f : fields) {
        const auto it = members.find(f.key);
        if (it == members.end())
            continue;
        const auto* value = R::value_cast<R::ValueFLOAT>(it->second);
        if (!value)
            throw R::TypeError(std::string("add_agent: the parameter '") + f.key + "' must be a FLOAT value.");
        params.*f.field = value->value;
    }
    return params;
}

// Starts over with an empty crowd and can be called again. Of the crowd's own settings, the
// velocity solver is the one carried over.
template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::setup(float replan_interval)
{
    replan_interval_ = replan_interval;
    crowd_.reset(); // waits for the old crowd's searches
    crowd_ = std::make_unique<Crowd>();
    crowd_->set_velocity_solver(solver_);
    // Targets are keyed by slots of the old crowd; kept, they could be applied to unrelated agents
    // given the same slot numbers.
    targets_.clear();
}

// The choice is remembered even without a crowd, and setup() applies it to the one it creates.
template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::set_velocity_solver(VelocitySolver solver)
{
    solver_ = solver;
    if (crowd_)
        crowd_->set_velocity_solver(solver);
}

template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::remove_agent(AgentHandle* handle)
{
    if (!handle || handle->agent_index < 0 || !crowd_)
        return;
    // Copied before the crowd's remove_agent() receives the handle, so the target entry can be
    // erased whatever that call leaves in agent_index.
    const std::int32_t slot = handle->agent_index;
    if (!crowd_->remove_agent(*handle))
        return;
    targets_.erase(slot);
    // A handle that was moved to another folder loses its slot and target but stays in that
    // folder.
    if (com::Folder* agents = agents_folder(); agents && handle->folder() == agents)
        agents->erase(handle);
}

// Returns null when the obstacle folder does not exist, which is the case before initialize().
template <class Crowd, class Source>
DynamicObstacleHandle* NavigationManager<Crowd, Source>::add_obstacle(const std::string& name,
                                                                      const glm::vec3& position, float radius)
{
    com::Folder* obstacles = obstacles_folder();
    if (!obstacles)
        return nullptr;
    auto* obstacle = obstacles->push_back<DynamicObstacleHandle>(name);
    obstacle->position_value = position;
    // Both positions start equal, so the first measurement sees no jump from the origin to the
    // spawn point.
    obstacle->previous_position = position;
    obstacle->set_radius(radius);
    return obstacle;
}

template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::remove_obstacle(DynamicObstacleHandle* obstacle)
{
    com::Folder* obstacles = obstacles_folder();
    if (!obstacle)
        return;
    if (!obstacles || obstacle->folder() != obstacles) {
        std::fprintf(stderr, "[nav] Obstacle '%s' does not belong to this manager; not removed.\n",
                     obstacle->name().c_str());
        return;
    }
    obstacles->erase(obstacle);
}

// Ignores handles the current crowd does not own, such as those left from before a repeated
// setup().
template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::request_move(const AgentHandle& handle, const glm::vec3& target)
{
    if (!crowd_ || !crowd_->owns(handle))
        return;
    const std::int32_t slot = handle.agent_index;
    // The source is looked up again before the request, because the node may have dropped or
    // replaced its pathfinder since the last one.
    aim(slot, source_of(slot));
    crowd_->request_move(slot, target);
    // Remembered so that replan() can issue the same request again.
    AgentTarget& entry = targets_[slot];
    entry.target = target;
    entry.has_target = true;
}

template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::advance(float dt)
{
    if (!crowd_)
        return;
    // No velocity can be measured over a zero or negative step. The crowd is updated either way.
    if (dt > 0.0f)
        measure_obstacles(dt);
    crowd_->update(dt);
    // The timer restarts at zero and drops the excess: with an interval of 0.5 and steps of 0.2,
    // replanning falls on the third step at 0.6, and the extra 0.1 is lost. A long step still
    // replans just once.
    replan_timer_ += dt;
    if (replan_timer_ >= replan_interval_) {
        replan_timer_ = 0.0f;
        replan();
    }
}

template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::measure_obstacles(float dt)
{
    com::Folder* obstacles = obstacles_folder();
    if (!obstacles)
        return;
    for (com::File* file : obstacles->files())
        if (auto* obstacle = dynamic_cast<DynamicObstacleHandle*>(file))
            obstacle->measure_velocity(dt);
}

// Repeats the last request of each enabled agent that has a target and a live source, so paths
// follow rebuilt sources. It uses crowd_ unchecked; advance() has tested it.
template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::replan()
{
    com::Folder* agents = agents_folder();
    if (!agents)
        return;
    for (com::File* file : agents->files()) {
        auto* handle = dynamic_cast<AgentHandle*>(file);
        if (!handle || !handle->enabled || !crowd_->owns(*handle))
            continue;
        const auto it = targets_.find(handle->agent_index);
        if (it == targets_.end() || !it->second.has_target)
            continue;
        Source* source = source_of(handle->agent_index);
        if (!source)
            continue;
        aim(handle->agent_index, source);
        crowd_->request_move(handle->agent_index, it->second.target);
    }
}

// Without a timer the step is zero, so the crowd is still updated while obstacles and the replan
// timer stand still.
template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::next_round()
{
    const osi::Timer* timer = osi::get_timer();
    advance(timer ? timer->dt() : 0.0f);
}

// The manager must already sit in a folder, as its two folders are created beside it. A manager
// named "crowd" gets "crowd_agents" and "crowd_obstacles".
template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::initialize()
{
    com::Runner::initialize();
    com::Folder* parent = folder();
    agents_ = parent->push_back<com::Folder>(name() + "_agents")->ref();
    obstacles_ = parent->push_back<com::Folder>(name() + "_obstacles")->ref();
}

template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::release()
{
    if (crowd_) {
        // Searches still running must end before the crowd and the items around it go away.
        crowd_->wait_for_pending_paths();
        crowd_.reset();
    }
    targets_.clear();
    if (com::Folder* parent = folder()) {
        // A folder that has been moved elsewhere is no longer this manager's to erase; only the
        // reference to it is dropped.
        for (com::ItemRef* part : {&agents_, &obstacles_})
            if (com::ContextItem* item = part->get(); item && item->folder() == parent)
                parent->erase(item);
    }
    agents_.reset();
    obstacles_.reset();
    com::Runner::release();
}

// Ties a claimed slot to its handle and records its source, which must not be null. has_target
// starts false, so replan() skips the agent until request_move() sets a real target instead of the
// zero vector.
template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::adopt(SlotClaim<Crowd>& claim, AgentHandle& handle, Source* source)
{
    claim.bind(handle);
    targets_[claim.slot()] = AgentTarget{glm::vec3(0.0f), false, source->ref()};
}

// Null for an unknown slot, and for a source reference that is empty or leads to another type.
template <class Crowd, class Source>
Source* NavigationManager<Crowd, Source>::source_of(std::int32_t slot) const
{
    const auto it = targets_.find(slot);
    return it == targets_.end() ? nullptr : dynamic_cast<Source*>(it->second.source.get());
}

template <class Crowd, class Source>
void NavigationManager<Crowd, Source>::register_handle_functions()
{
    // An item of the wrong type becomes null in the cast, which remove_agent() ignores.
    register_function(
        R::bind("remove_agent", [this](com::ContextItem* item) { remove_agent(dynamic_cast<AgentHandle*>(item)); }));
    register_function(R::bind("add_obstacle", [this](const std::string& name, const glm::vec3& position, float radius) {
        return static_cast<com::ContextItem*>(add_obstacle(name, position, radius));
    }));
    register_function(R::bind("remove_obstacle", [this](com::ContextItem* item) {
        remove_obstacle(dynamic_cast<DynamicObstacleHandle*>(item));
    }));
    // An unknown name is reported and leaves the current solver in force.
    register_function(R::bind("set_velocity_solver", [this](const std::string& name) {
        if (const auto solver = velocity_solver_named(name))
            set_velocity_solver(*solver);
        else
            std::fprintf(stderr, "[nav] Unknown velocity solver '%s'; use sampled or optimal.\n", name.c_str());
    }));
}

// The member templates are defined in this source file, so each crowd and source pair in use needs
// its instantiation here to link.
template class NavigationManager<TerrainCrowd, NavmeshNode>;
template class NavigationManager<VolumeCrowd, VolumeNode>;

} // namespace nav::detail
