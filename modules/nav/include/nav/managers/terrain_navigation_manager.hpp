#pragma once

#include <string>

#include <glm/vec3.hpp>

#include "nav/crowd/terrain_crowd.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/managers/navigation_manager.hpp"

namespace nav {

class TerrainNavigationManager;

struct TerrainAgentHandle : public detail::ManagedAgentHandle<TerrainNavigationManager> {
    using ManagedAgentHandle::ManagedAgentHandle;
    ~TerrainAgentHandle() noexcept(false) override;
};

// The runner that moves one terrain crowd: agents walk the navmeshes they were added on.
class TerrainNavigationManager : public detail::NavigationManager<TerrainCrowd, NavmeshNode> {
public:
    explicit TerrainNavigationManager(std::string name);
    ~TerrainNavigationManager() noexcept(false) override;

    // Null when there is no crowd, no agents folder or no navmesh, when the crowd is full, and
    // when it refuses the start or the parameters (with a line naming the value; see
    // agent_params_problem). With costs (and a scene on the navmesh) the agent's searches are
    // filtered by area.
    TerrainAgentHandle* add_agent(const std::string& name, const glm::vec3& position, NavmeshNode* navmesh,
                                  const AgentParams& params, const AreaCosts& area_costs = {});
    void set_rvo_enabled(bool enabled);
    // Values outside 1..64 directions or 1..8 rings are reported and refused: nothing is stored.
    void set_rvo_samples(int angles, int rings);

    void register_functions() override;

private:
    void aim(int slot, NavmeshNode* navmesh) override;
};

} // namespace nav
