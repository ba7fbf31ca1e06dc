/*
 * Answers collision and ray queries by going through mesh elements one by one in world space, with
 * no state kept between calls. A collision query tests halfedges of the first mesh against faces
 * of the second and stops at the first meeting. A ray cast goes through all faces and adds a hit
 * for each one the lengthened ray touches.
 */
#include "phx/coll/narrow/narrow_brute.hpp"

#include <vector>

#include "math/geometry/face.hpp"
#include "math/geometry/halfedge.hpp"
#include "math/geometry/mesh.hpp"
#include "math/geometry/vertex.hpp"
#include "utils/assumptions.hpp"

namespace phx::coll {

namespace {

constexpr float tolerance = 1e-5f;

} // namespace

bool NarrowBrute::collision_query(Collider* a, Collider* b, CollisionInfo& info)
{
    const geometry::Mesh* mesh_a = a->mesh();
    const geometry::Mesh* mesh_b = b->mesh();
    for (auto weak_edge : mesh_a->halfedges()) {
        auto edge = weak_edge.lock();
        const glm::vec3 start = edge->start()->position_ws();
        const glm::vec3 end = edge->end()->position_ws();
        for (auto weak_face : mesh_b->faces()) {
            const std::vector<glm::vec3> corners = weak_face.lock()->vertex_positions_ws();
            if (corners.size() < 3)
                continue;
            if (geometry::intersect_segment_triangle(start, end, corners[0], corners[1], corners[2], tolerance)) {
                // Only the pair is recorded; no contact point, normal or depth is added here.
                info = CollisionInfo(a, b);
                return true;
            }
        }
    }
    return false;
}

bool NarrowBrute::raycast(const geometry::Ray& ray, Collider* collider, RayCastResult& result)
{
    const geometry::Mesh* mesh = collider->mesh();
    // Lengthened at both ends so that a ray ending on a face still meets it.
    const glm::vec3 start = ray.origin() - ray.direction() * tolerance;
    // With a unit direction, a ray from x = 0 to x = 1 becomes the segment from -0.00001 to
    // 1.00001.
    const glm::vec3 end = ray.origin() + ray.displacement() + ray.direction() * tolerance;
    for (auto weak_face : mesh->faces()) {
        auto face = weak_face.lock();
        const std::vector<glm::vec3> polygon = face->vertex_positions_ws();
        const geometry::ClosestPoints closest =
            geometry::closest_points_segment_polygon(start, end, polygon, tolerance);
        if (closest.distance < tolerance) {
            // The parameter is taken on the ray itself, not on the lengthened segment, and the hit
            // point is rebuilt from it so that it lies on the ray's line.
            const float t = ray.parameter_of(closest.second);
            result.add(RayCastHit{collider, ray.point_at(t), t, face->plane_ws().normal()});
        }
    }
    return !result.empty();
}

// The macro must not fall through, since the function has no return value after it.
bool NarrowBrute::distance_query(Collider*, Collider*, geometry::ClosestPoints&) { NOT_SUPPORTED(); }

} // namespace phx::coll
