/*
 * Manages crowds that walk on navmeshes. add_agent() claims a crowd slot, gives it the navmesh's
 * pathfinder and optional area costs, then creates the handle and passes both to the shared base
 * through adopt(). The base later calls aim() to refresh a slot's pathfinder before each move
 * request. Agents and the avoidance settings need a crowd, so setup() comes first.
 */
#include "nav/managers/terrain_navigation_manager.hpp"

#include <cstdio>

#include "com/reflection/bind.hpp"
#include "nav/crowd/candidate_patterns.hpp"
#include "nav/scene/scene_navigation.hpp"

namespace nav {

namespace R = com::Reflection;

TerrainAgentHandle::~TerrainAgentHandle() noexcept(false) = default;

TerrainNavigationManager::TerrainNavigationManager(std::string name) : NavigationManager(std::move(name)) {}
TerrainNavigationManager::~TerrainNavigationManager() noexcept(false) = default;

// Returns null without a crowd, an agents folder or a navmesh, or when the crowd has no slot to
// give. The handle is created after the slot is certain, so a failed claim leaves no stray item in
// the folder.
TerrainAgentHandle* TerrainNavigationManager::add_agent(const std::string& name, const glm::vec3& position,
                                                        NavmeshNode* navmesh, const AgentParams& params,
                                                        const AreaCosts& area_costs)
{
    com::Folder* agents = agents_folder();
    if (!crowd_ || !agents || !navmesh)
        return nullptr;
    detail::SlotClaim<TerrainCrowd> claim(*crowd_, position, params);
    if (claim.slot() < 0)
        return nullptr;
    crowd_->set_pathfinder(claim.slot(), navmesh->pathfinder());
    // Area names have meaning only through the navmesh's scene; without one the costs are dropped
    // silently.
    if (const SceneNavigation* scene = navmesh->scene(); scene && !area_costs.empty()) {
        const ResolvedAreaCosts resolved = resolve_area_costs(scene->area_types(), area_costs);
        crowd_->set_area_costs(claim.slot(), resolved.cost, resolved.include);
    }
    auto* handle = agents->push_back<TerrainAgentHandle>(name);
    handle->set_manager(this);
    adopt(claim, *handle, navmesh);
    return handle;
}

// Has no effect before setup(), and is not carried over to the crowd a later setup() creates.
void TerrainNavigationManager::set_rvo_enabled(bool enabled)
{
    if (crowd_)
        crowd_->rvo_enabled = enabled;
}

void TerrainNavigationManager::set_rvo_samples(int angles, int rings)
{
    // Checked before the crowd is, so bad counts are reported even when there is nothing to apply
    // them to. Both counts change together or not at all.
    if (const std::string problem = detail::ring_pattern_problem(angles, rings); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return;
    }
    if (!crowd_)
        return;
    crowd_->angle_samples = angles;
    crowd_->ring_samples = rings;
}

// A null navmesh clears the slot's pathfinder. The callers have already checked crowd_.
void TerrainNavigationManager::aim(int slot, NavmeshNode* navmesh)
{
    crowd_->set_pathfinder(slot, navmesh ? navmesh->pathfinder() : nullptr);
}

void TerrainNavigationManager::register_functions()
{
    com::Runner::register_functions();
    register_function(R::bind("add_agent",
                              [this](const std::string& name, const glm::vec3& position, com::ContextItem* navmesh,
                                     const R::ValueOBJECT::payload_type& parameters) {
                                  // Parsed before add_agent() runs, so a TypeError leaves no slot
                                  // claimed. Area costs cannot be passed through reflection.
                                  const AgentParams params = detail::agent_params_from(parameters);
                                  return static_cast<com::ContextItem*>(
                                      add_agent(name, position, dynamic_cast<NavmeshNode*>(navmesh), params));
                              }));
    register_handle_functions();
    register_function(R::bind("set_rvo_enabled", [this](bool enabled) { set_rvo_enabled(enabled); }));
    register_function(R::bind("set_rvo_samples",
                              [this](std::int32_t angles, std::int32_t rings) { set_rvo_samples(angles, rings); }));
}

} // namespace nav
