#pragma once
// Dedicated contact routines for the most frequent primitive pairs. Each has the form of a
// collision query: false, adding nothing, for separated pairs; otherwise the contacts (normal
// from a to b, depth negative while overlapping, point_b = point_a + normal * depth) go to info.

#include <glm/glm.hpp>

#include "phx/coll/collision_info.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/coll/narrow/box_box.hpp"

namespace phx::coll {

/// Up to four contacts of two boxes; appends to info.
bool box_box(BoxCollider* a, BoxCollider* b, CollisionInfo& info);
/// One contact; replaces info. The sphere comes first.
bool sphere_box(SphereCollider* a, BoxCollider* b, CollisionInfo& info);
/// One contact; touching counts. Replaces info.
bool sphere_sphere(SphereCollider* a, SphereCollider* b, CollisionInfo& info);

/// The box face (half extents h, box-local) nearest to the inner point cl: q becomes cl moved
/// onto that face and normal its outward axis; returns the distance from cl to the face.
float box_inner_face(const glm::vec3& h, const glm::vec3& cl, glm::vec3& q, glm::vec3& normal);

/// The world pose of a box collider.
BoxPose box_pose(const BoxCollider& box);

} // namespace phx::coll
