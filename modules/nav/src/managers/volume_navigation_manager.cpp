/*
 * Manages crowds that move through voxel volumes. add_agent() claims a slot, points it at the
 * volume's agent and hands the slot and new handle to the shared base, which then drives requests
 * and replanning. The base calls back into aim() so that each request uses the volume's current
 * agent. The crowd has to exist first, which is the work of setup().
 */
#include "nav/managers/volume_navigation_manager.hpp"

#include <cstdio>

#include "com/reflection/bind.hpp"
#include "nav/crowd/candidate_patterns.hpp"

namespace nav {

namespace R = com::Reflection;

VolumeAgentHandle::~VolumeAgentHandle() noexcept(false) = default;

VolumeNavigationManager::VolumeNavigationManager(std::string name) : NavigationManager(std::move(name)) {}
VolumeNavigationManager::~VolumeNavigationManager() noexcept(false) = default;

// Any missing part, or a crowd without a free slot, gives null before a handle is created.
VolumeAgentHandle* VolumeNavigationManager::add_agent(const std::string& name, const glm::vec3& position,
                                                      VolumeNode* volume, const AgentParams& params)
{
    com::Folder* agents = agents_folder();
    if (!crowd_ || !agents || !volume)
        return nullptr;
    detail::SlotClaim<VolumeCrowd> claim(*crowd_, position, params);
    if (claim.slot() < 0)
        return nullptr;
    crowd_->set_volume_agent(claim.slot(), volume->agent());
    auto* handle = agents->push_back<VolumeAgentHandle>(name);
    handle->set_manager(this);
    // Until this call the handle has no slot and the base has no source for it, so request_move()
    // and replan() cannot serve it.
    adopt(claim, *handle, volume);
    return handle;
}

// A rejected pattern changes none of the three counts. Accepted ones go to the present crowd alone
// and must be set again after another setup().
void VolumeNavigationManager::set_rvo_samples(int latitudes, int longitudes, int radial)
{
    if (const std::string problem = detail::shell_pattern_problem(latitudes, longitudes, radial); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return;
    }
    if (!crowd_)
        return;
    crowd_->latitude_samples = latitudes;
    crowd_->longitude_samples = longitudes;
    crowd_->radial_samples = radial;
}

// Expects a crowd, which the base checks before calling. A null volume detaches the slot from its
// agent.
void VolumeNavigationManager::aim(int slot, VolumeNode* volume)
{
    crowd_->set_volume_agent(slot, volume ? volume->agent() : nullptr);
}

void VolumeNavigationManager::register_functions()
{
    com::Runner::register_functions();
    register_function(R::bind("add_agent",
                              [this](const std::string& name, const glm::vec3& position, com::ContextItem* volume,
                                     const R::ValueOBJECT::payload_type& parameters) {
                                  // A parameter of the wrong type throws here, before a slot is
                                  // claimed. An item that is not a VolumeNode becomes null and
                                  // makes add_agent() return null.
                                  const AgentParams params = detail::agent_params_from(parameters);
                                  return static_cast<com::ContextItem*>(
                                      add_agent(name, position, dynamic_cast<VolumeNode*>(volume), params));
                              }));
    register_handle_functions();
    register_function(
        R::bind("set_rvo_samples", [this](std::int32_t latitudes, std::int32_t longitudes, std::int32_t radial) {
            set_rvo_samples(latitudes, longitudes, radial);
        }));
}

} // namespace nav
