#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "nav/voxel/voxel_astar.hpp"
#include "nav/voxel/voxel_grid.hpp"

namespace nav {

// Jump-point search with the move rule of the A* search; same snapping and result form. Returns
// nothing when it finds no path (callers then run the A* search).
std::vector<glm::vec3> jps_search(const VoxelGrid& grid, const glm::vec3& start, const glm::vec3& goal,
                                  VoxelSearchStats* stats = nullptr);

// Clears out and fills it with the jump points reached from position for its arrival direction
// ((0, 0, 0) at the start).
void jps_successors(const VoxelGrid& grid, const glm::ivec3& position, const glm::ivec3& arrival,
                    const glm::ivec3& goal, std::vector<glm::ivec3>& out);

} // namespace nav
