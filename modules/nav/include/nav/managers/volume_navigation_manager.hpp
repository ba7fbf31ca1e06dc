#pragma once

#include <string>

#include <glm/vec3.hpp>

#include "nav/crowd/volume_crowd.hpp"
#include "nav/items/volume_node.hpp"
#include "nav/managers/navigation_manager.hpp"

namespace nav {

class VolumeNavigationManager;

struct VolumeAgentHandle : public detail::ManagedAgentHandle<VolumeNavigationManager> {
    using ManagedAgentHandle::ManagedAgentHandle;
    ~VolumeAgentHandle() noexcept(false) override;
};

// The runner that moves one volume crowd: agents fly through the voxel volumes they were
// added on.
class VolumeNavigationManager : public detail::NavigationManager<VolumeCrowd, VolumeNode> {
public:
    explicit VolumeNavigationManager(std::string name);
    ~VolumeNavigationManager() noexcept(false) override;

    // Null when there is no crowd, no agents folder or no volume, when the crowd is full, and
    // when it refuses the start or the parameters (with a line naming the value).
    VolumeAgentHandle* add_agent(const std::string& name, const glm::vec3& position, VolumeNode* volume,
                                 const AgentParams& params);
    // Values outside 1..12 latitudes, 1..32 longitudes or 1..8 shells are reported and refused:
    // nothing is stored.
    void set_rvo_samples(int latitudes, int longitudes, int radial);

    void register_functions() override;

private:
    void aim(int slot, VolumeNode* volume) override;
};

} // namespace nav
