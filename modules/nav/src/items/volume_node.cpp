/*
 * Builds a voxel volume from linked geometry and answers path queries through it. generate()
 * passes the collected triangles and the settings beside the geometry to the agent, which does the
 * building and searching. The queries forward to that agent and return empty vectors until
 * initialize() has created it. release() retires the crowd searches first, then drops the agent
 * and the geometry link.
 */
#include "nav/items/volume_node.hpp"

#include <cstdio>

#include "com/reflection/bind.hpp"
#include "items/item_support.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/crowd/search_workers.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/voxel/voxel_agent.hpp"

namespace nav {

namespace R = com::Reflection;

VolumeNode::VolumeNode(std::string name) : com::File(std::move(name)) {}
VolumeNode::~VolumeNode() noexcept(false) = default;

NavmeshGeometry* VolumeNode::geometry() const { return dynamic_cast<NavmeshGeometry*>(geometry_.get()); }
// Stores an item reference instead of the raw pointer; null clears the link.
void VolumeNode::set_geometry(NavmeshGeometry* geometry) { geometry_ = geometry ? geometry->ref() : com::ItemRef{}; }
VolumeConfigNode* VolumeNode::config() const { return detail::config_beside<VolumeConfigNode>(geometry()); }

// Returns silently without an agent or geometry. Geometry that yields no triangles is reported,
// and the volume built before stays in place.
void VolumeNode::generate()
{
    const NavmeshGeometry* source = geometry();
    if (!agent_ || !source)
        return;
    const VolumeConfigNode* configured = config();
    // Without a config beside the geometry, the defaults of VolumeSettings apply.
    const VolumeSettings settings = configured ? configured->settings() : VolumeSettings{};
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    source->collect_geometry(vertices, indices);
    if (vertices.empty() || indices.empty()) {
        std::fputs("[VolumeNode] no geometry linked\n", stderr);
        return;
    }
    detail::retire_searches(agent_.get()); // no crowd search may read the grid while it is rebuilt
    agent_->build(vertices, indices, settings);
}

std::vector<glm::vec3> VolumeNode::find_path(const glm::vec3& start, const glm::vec3& goal) const
{
    return agent_ ? agent_->find_path(start, goal) : std::vector<glm::vec3>{};
}

std::vector<glm::vec3> VolumeNode::find_path_astar(const glm::vec3& start, const glm::vec3& goal) const
{
    return agent_ ? agent_->find_path_astar(start, goal) : std::vector<glm::vec3>{};
}

std::vector<glm::vec3> VolumeNode::find_path_smooth(const glm::vec3& start, const glm::vec3& goal) const
{
    return agent_ ? agent_->find_path_smooth(start, goal) : std::vector<glm::vec3>{};
}

std::vector<glm::vec3> VolumeNode::debug_lines() const
{
    return agent_ ? agent_->debug_lines() : std::vector<glm::vec3>{};
}

std::vector<glm::vec3> VolumeNode::path_voxels(const std::vector<glm::vec3>& path) const
{
    return agent_ ? agent_->path_voxels(path) : std::vector<glm::vec3>{};
}

void VolumeNode::initialize()
{
    com::File::initialize();
    // Guards against a second initialize() replacing an agent that already holds a built volume.
    if (!agent_)
        agent_ = std::make_unique<VolumeAgent>();
}

void VolumeNode::release()
{
    // The agent's address identifies the searches to retire, so this comes before the reset.
    detail::retire_searches(agent_.get(), true);
    agent_.reset();
    geometry_.reset();
    com::File::release();
}

// Exposes find_path and find_path_smooth; find_path_astar, debug_lines and path_voxels stay
// reachable from C++ alone. Paths are converted to an ARRAY of VEC3 values.
void VolumeNode::register_functions()
{
    com::File::register_functions();
    register_function(R::bind("generate", [this]() { generate(); }));
    register_function(R::bind("find_path", [this](const glm::vec3& start, const glm::vec3& goal) {
        return detail::point_values(find_path(start, goal));
    }));
    register_function(R::bind("find_path_smooth", [this](const glm::vec3& start, const glm::vec3& goal) {
        return detail::point_values(find_path_smooth(start, goal));
    }));
    register_function(R::bind("config", [this]() { return static_cast<com::ContextItem*>(config()); }));
}

} // namespace nav
