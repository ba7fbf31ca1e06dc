#pragma once

// Navigation mesh data of simple shapes.

#include <string>

#include <glm/vec3.hpp>

namespace nav {
class MeshDataFile;
struct SceneNavigation;
} // namespace nav

namespace gam {

// A rectangle in the plane z = centre.z, facing +z.
nav::MeshDataFile* create_quad_mesh_data(nav::SceneNavigation& scene, const std::string& name, const glm::vec3& centre,
                                         float half_x, float half_y);
// A closed box, every face wound counter-clockwise seen from outside.
nav::MeshDataFile* create_box_mesh_data(nav::SceneNavigation& scene, const std::string& name, const glm::vec3& centre,
                                        const glm::vec3& half_extents);

} // namespace gam
