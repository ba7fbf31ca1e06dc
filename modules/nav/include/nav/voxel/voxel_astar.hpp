#pragma once

#include <cstddef>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/voxel/voxel_grid.hpp"

namespace nav {

// Work counters of one voxel search.
struct VoxelSearchStats {
    std::size_t expansions = 0; // nodes taken from the open set and expanded
    std::size_t pushes = 0;     // nodes put on the open set
};

// Three-dimensional octile distance in world units; exact in an empty grid when cell_size equals
// cell_height.
float octile_distance(const VoxelGrid& grid, const glm::ivec3& a, const glm::ivec3& b);

// 26-neighbour A* between the free voxels nearest to start and goal (snapped within 4 voxels).
// Returns the centres of every voxel from the start voxel to the goal voxel, or nothing.
std::vector<glm::vec3> astar_search(const VoxelGrid& grid, const glm::vec3& start, const glm::vec3& goal,
                                    VoxelSearchStats* stats = nullptr);

// Snapping radius of both searches, in voxels.
inline constexpr int voxel_snap_radius = 4;

} // namespace nav
