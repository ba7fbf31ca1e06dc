#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "nav/voxel/voxel_grid.hpp"

namespace nav {

// Replaces a dense chain of voxel centres by fewer points whose straight segments stay inside the
// path's corridor. Keeps both end points; paths of up to two points come back unchanged.
std::vector<glm::vec3> smooth_voxel_path(const VoxelGrid& grid, const std::vector<glm::vec3>& path);

// Drops every corner whose neighbours (the last kept point and the next one) see each other
// through free voxels only, so that open stretches become straight lines whatever corridor the
// search walked. Keeps both end points; the segments stay in free space.
std::vector<glm::vec3> straighten_voxel_path(const VoxelGrid& grid, const std::vector<glm::vec3>& path);

// The free voxels of the path's points plus the free voxels its diagonal steps pass at their
// edges and corners.
VoxelCodeSet build_corridor(const VoxelGrid& grid, const std::vector<glm::vec3>& path);

// Where the line from anchor towards target leaves voxel from for its neighbour to.
glm::vec3 crossing_point(const VoxelGrid& grid, const glm::vec3& anchor, const glm::vec3& target,
                         const glm::ivec3& from, const glm::ivec3& to);

} // namespace nav
