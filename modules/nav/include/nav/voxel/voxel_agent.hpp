#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/inputs/settings.hpp"
#include "nav/voxel/voxel_grid.hpp"

namespace nav {

// Serialises every smoothed voxel search of the process, across all agents.
extern std::mutex volume_search_mutex;

// Voxel navigation of one volume: a copy of the scene's triangles (world space, z up), the free
// voxels an agent of the configured radius may occupy, and path queries over them. A build must
// not overlap any query of the same agent.
class VolumeAgent {
public:
    VolumeAgent();
    ~VolumeAgent();
    VolumeAgent(const VolumeAgent&) = delete;
    VolumeAgent& operator=(const VolumeAgent&) = delete;

    // Replaces the geometry and rebuilds the grid from it.
    void build(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
               const VolumeSettings& settings);
    // Appends triangles whose indices refer to the given vertices.
    void append_geometry(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices);
    // Rebuilds the grid from the stored geometry; on refused input the previous grid stays.
    void build_grid(const VolumeSettings& settings);

    const VoxelGrid& grid() const;
    const std::vector<float>& vertices() const;
    const std::vector<std::int32_t>& indices() const;

    // Line list of the faces between free and non-free space.
    std::vector<glm::vec3> debug_lines() const;
    // Line list of a voxel-sized box around every path point.
    std::vector<glm::vec3> path_voxels(const std::vector<glm::vec3>& path) const;
    std::vector<float> free_voxel_centers() const;

    // Jump-point search, with A* when it finds nothing.
    std::vector<glm::vec3> find_path(const glm::vec3& start, const glm::vec3& goal) const;
    std::vector<glm::vec3> find_path_astar(const glm::vec3& start, const glm::vec3& goal) const;
    // find_path, smoothed in its corridor and straightened through free space, under
    // volume_search_mutex.
    std::vector<glm::vec3> find_path_smooth(const glm::vec3& start, const glm::vec3& goal) const;
    // The smoothing and straightening of find_path_smooth.
    std::vector<glm::vec3> smooth_path(const std::vector<glm::vec3>& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nav
