// GJK's ray cast: GJK between the collider and the ray's segment decides whether they meet;
// the crossing points then come from clipping the segment against the collider's face planes,
// so the hits lie on the ray and on the surface. A collider without faces (a line segment)
// is hit where the two segments meet.

#include <limits>

#include "math/geometry/mesh.hpp"
#include "phx/coll/narrow/gjk.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"

namespace phx::coll {

namespace {

constexpr float touch_distance = 1e-5f;

struct Crossing {
    float t_enter = 0.0f;
    float t_exit = 1.0f;
    glm::vec3 enter_normal{0.0f};
    glm::vec3 exit_normal{0.0f};
    bool enters = false;
    bool leaves = false;
};

// Clips the ray's segment against every outward face plane; false when nothing is left.
bool clip_against_faces(const geometry::Mesh& mesh, const geometry::Ray& ray, Crossing& c)
{
    const glm::vec3 o = ray.origin();
    const glm::vec3 span = ray.displacement();
    for (const std::weak_ptr<geometry::Face>& weak : mesh.faces()) {
        geometry::Plane plane = weak.lock()->plane_ws();
        glm::vec3 n = detail::normalise_or(plane.normal(), glm::vec3(0.0f));
        if (n == glm::vec3(0.0f))
            continue;
        float offset = glm::dot(n, o) - plane.d() / glm::length(plane.normal());
        float along = glm::dot(n, span);
        if (std::abs(along) < std::numeric_limits<float>::min()) {
            if (offset > 0.0f)
                return false;
            continue;
        }
        float t = -offset / along;
        if (along < 0.0f) {
            if (t > c.t_enter) {
                c.t_enter = t;
                c.enter_normal = n;
                c.enters = true;
            }
        } else if (t < c.t_exit) {
            c.t_exit = t;
            c.exit_normal = -n;
            c.leaves = true;
        }
        if (c.t_enter > c.t_exit)
            return false;
    }
    return true;
}

} // namespace

bool GJK::raycast(const geometry::Ray& ray, Collider* collider, RayCastResult& result)
{
    LineSegmentCollider segment(ray.origin(), ray.point_at(1.0f));
    geometry::Mesh* mesh = collider->mesh();
    geometry::RayHits hits;
    if (mesh->face_count() == 0) {
        geometry::ClosestPoints cp;
        distance_query_cached(collider, &segment, cp, std::nullopt);
        if (!(cp.distance <= touch_distance))
            return false;
        float t = ray.parameter_of(cp.second);
        hits.insert(geometry::RayHit{ray.point_at(t), t, -ray.direction()});
    } else {
        Simplex s(collider, &segment, step_limit);
        s.restore(std::nullopt);
        run(s);
        if (s.size != 4)
            return false;
        Crossing c;
        if (!clip_against_faces(*mesh, ray, c))
            return false;
        if (c.enters)
            hits.insert(geometry::RayHit{ray.point_at(c.t_enter), c.t_enter, c.enter_normal});
        if (c.leaves)
            hits.insert(geometry::RayHit{ray.point_at(c.t_exit), c.t_exit, c.exit_normal});
        if (hits.empty())
            return false;
    }
    result.add(collider, hits);
    return true;
}

} // namespace phx::coll
