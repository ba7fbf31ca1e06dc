#pragma once

// The inertia of a solid of uniform density by its shape, about its centre of mass, in the axes
// of the shape's own (collider) frame. The axial kinds stand along local z.

#include <vector>

#include <glm/glm.hpp>

#include "math/geometry/queries.hpp"
#include "phx/dyn/mass.hpp"

namespace phx::dyn {

InertiaTensor box_inertia(const glm::vec3& half_extents, float mass);
InertiaTensor sphere_inertia(float radius, float mass);
InertiaTensor cylinder_inertia(float radius, float height, float mass);
// About the cone's centroid, a quarter of the height above its base disc.
InertiaTensor cone_inertia(float radius, float height, float mass);
// height is the whole length, caps included.
InertiaTensor capsule_inertia(float radius, float height, float mass);

// The volume integrals of a closed, outward-wound triangle surface.
struct SolidMoments {
    float volume = 0.0f;
    glm::vec3 centroid{0.0f};
    // Inertia per unit density about the centroid.
    glm::mat3 inertia{0.0f};
};
SolidMoments solid_moments(const std::vector<glm::vec3>& points, const std::vector<geometry::IndexTriple>& faces);
// A hull's full tensor by its volume, about its centroid; a hull of no volume has none.
InertiaTensor hull_inertia(const std::vector<glm::vec3>& points, const std::vector<geometry::IndexTriple>& faces,
                           float mass);

} // namespace phx::dyn
