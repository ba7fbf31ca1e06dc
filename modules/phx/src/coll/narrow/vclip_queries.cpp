// V-Clip's collision, distance and ray queries on top of the walk.

#include <cmath>
#include <limits>

#include "coll/narrow/vclip_names.hpp"
#include "com/frame.hpp"
#include "math/geometry/mesh.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"
#include "phx/coll/narrow/simplex.hpp"
#include "phx/coll/narrow/vclip.hpp"
#include "phx/coll/narrow/voronoi.hpp"

namespace phx::coll {

namespace {

// Closest features this near count as touching.
constexpr float touch_distance = 1e-5f;
constexpr float ray_touch_distance = 1e-4f;
// Steps past a face before casting back, so the next walk starts clear of it.
constexpr float ray_offset = 2e-5f;
const glm::vec3 fallback_normal(0.0f, 0.0f, 1.0f);

// The faces around a vertex or an edge (the feature itself when it is a face).
std::vector<Face*> faces_at(Feature* f)
{
    if (Face* face = as_face(f))
        return {face};
    if (HalfEdge* e = as_edge(f))
        return edge_faces(e);
    std::vector<Face*> faces;
    if (Vertex* v = as_vertex(f))
        for (Feature* h : v->halfedge_neighbours())
            if (as_edge(h)->has_face())
                faces.push_back(as_edge(h)->face());
    return faces;
}

// Coinciding closest points have no direction between them, and the face feature of such a
// pair may be any face through them: of the faces at both features, the normal (outward of a,
// inward of b) along which the two shapes are farthest apart (least overlapping).
glm::vec3 touching_normal(Collider* a, Collider* b, Feature* fa, Feature* fb, const glm::vec3& fallback)
{
    glm::vec3 best = fallback;
    float best_gap = -std::numeric_limits<float>::max();
    auto consider = [&](const glm::vec3& n) {
        glm::vec3 on_a, on_b;
        a->support_vertex(n, on_a);
        b->support_vertex(-n, on_b);
        float gap = glm::dot(n, on_b - on_a);
        if (gap > best_gap) {
            best_gap = gap;
            best = n;
        }
    };
    for (Face* f : faces_at(fa))
        consider(unit_plane_ws(f).normal());
    for (Face* f : faces_at(fb))
        consider(-unit_plane_ws(f).normal());
    return best;
}

} // namespace

bool VClip::contact_of_walk(Collider* a, Collider* b, CollisionInfo& info, float& distance) const
{
    if (feature_a == nullptr || feature_b == nullptr)
        return false;
    glm::vec3 point_a, point_b, normal;
    float depth;
    Face* face_a = as_face(feature_a);
    Face* face_b = as_face(feature_b);
    Vertex* vertex = vertex_of_pair();
    if (state == penetration && vertex != nullptr && (face_a != nullptr || face_b != nullptr)) {
        // A vertex inside the other body: depth and points along the face's normal, so that
        // the points keep point_b = point_a + normal * depth.
        // The walk stops on whatever face it held; the way out is through the face the vertex
        // lies least deep behind.
        Face* held = face_a != nullptr ? face_a : face_b;
        const glm::vec3 pv = vertex->position_ws();
        geometry::Plane plane = unit_plane_ws(held);
        for (const std::weak_ptr<Face>& weak : held->mesh()->faces()) {
            geometry::Plane candidate = unit_plane_ws(weak.lock().get());
            if (candidate.signed_distance(pv) > plane.signed_distance(pv))
                plane = candidate;
        }
        depth = std::min(plane.signed_distance(pv), 0.0f);
        const glm::vec3 on_face = pv - plane.normal() * depth;
        normal = face_a != nullptr ? plane.normal() : -plane.normal();
        point_a = face_a != nullptr ? on_face : pv;
        point_b = face_a != nullptr ? pv : on_face;
        distance = 0.0f;
    } else {
        geometry::ClosestPoints cp = feature_distance(feature_a, feature_b);
        distance = state == penetration ? 0.0f : cp.distance;
        depth = state == penetration ? -cp.distance : cp.distance;
        point_a = cp.first;
        point_b = cp.second;
        if (face_a != nullptr)
            normal = unit_plane_ws(face_a).normal();
        else if (face_b != nullptr)
            normal = -unit_plane_ws(face_b).normal();
        else
            normal = normalise_or(point_b - point_a, fallback_normal);
        // Touching features, or an edge through a face: the points coincide and the face
        // feature is only one of the faces through them.
        if (std::abs(depth) <= touch_distance)
            normal = touching_normal(a, b, feature_a, feature_b, normal);
    }
    info = CollisionInfo(a, b);
    info.add_contact(point_a, point_b, a->frame()->transform_position_in(point_a),
                     b->frame()->transform_position_in(point_b), normal, depth);
    info.features = {feature_a, feature_b};
    return true;
}

bool VClip::collision_query_cached(Collider* a, Collider* b, CollisionInfo& info, std::optional<FeaturePair>& to_cache,
                                   std::optional<FeaturePair> cached)
{
    collider_a = a;
    collider_b = b;
    to_cache.reset();
    if (!walk(cached) || state == unresolved)
        return false;
    CollisionInfo result(a, b);
    float distance = 0.0f;
    if (!contact_of_walk(a, b, result, distance))
        return false;
    to_cache = FeaturePair{feature_a, feature_b};
    // Separated shapes are no collision; their closest features still seed the next query.
    if (state == separated && distance > touch_distance)
        return false;
    info = result;
    return true;
}

bool VClip::collision_query(Collider* a, Collider* b, CollisionInfo& info)
{
    reset();
    std::optional<FeaturePair> to_cache;
    bool hit = collision_query_cached(a, b, info, to_cache, cached(a, b));
    if (to_cache)
        store(a, b, *to_cache);
    else
        erase_entry(a, b);
    return hit;
}

bool VClip::distance_query_cached(Collider* a, Collider* b, geometry::ClosestPoints& out,
                                  std::optional<FeaturePair> cached)
{
    CollisionInfo scratch(a, b);
    std::optional<FeaturePair> to_cache;
    collision_query_cached(a, b, scratch, to_cache, cached);
    if (!to_cache)
        return false;
    store(a, b, *to_cache);
    geometry::ClosestPoints cp = feature_distance(to_cache->first, to_cache->second);
    if (state == penetration)
        cp.distance = 0.0f;
    out = cp;
    return true;
}

std::optional<geometry::RayHit> VClip::cast_segment(Collider* collider, const glm::vec3& from, const glm::vec3& to,
                                                    const glm::vec3& direction, Feature* start)
{
    LineSegmentCollider segment(from, to);
    Feature* edge = segment.mesh()->halfedge(0).lock().get();
    reset();
    ray_mode = true;
    CollisionInfo scratch(collider, &segment);
    std::optional<FeaturePair> to_cache;
    collision_query_cached(collider, &segment, scratch, to_cache, FeaturePair{start, edge});
    if (!to_cache)
        return std::nullopt;
    // The walk may end on a vertex or an edge of the collider: of the faces there, the one
    // nearest the segment, the one the segment meets most squarely on ties.
    Face* best = nullptr;
    geometry::ClosestPoints best_cp;
    float best_facing = -1.0f;
    for (Face* f : faces_at(to_cache->first)) {
        geometry::ClosestPoints cp = feature_distance(f, edge);
        float facing = std::abs(glm::dot(unit_plane_ws(f).normal(), direction));
        bool nearer = cp.distance < best_cp.distance - 1e-7f;
        bool tie = std::abs(cp.distance - best_cp.distance) <= 1e-7f && facing > best_facing;
        if (best == nullptr || nearer || tie) {
            best = f;
            best_cp = cp;
            best_facing = facing;
        }
    }
    if (best == nullptr || !(best_cp.distance <= ray_touch_distance))
        return std::nullopt;
    return geometry::RayHit{best_cp.first, 0.0f, unit_plane_ws(best).normal()};
}

bool VClip::raycast(const geometry::Ray& ray, Collider* collider, RayCastResult& result)
{
    const glm::vec3 dir = ray.direction();
    const glm::vec3 end = ray.point_at(1.0f);
    glm::vec3 front_point, back_point;
    geometry::Mesh* mesh = collider->mesh();
    Feature* front = mesh->vertex(static_cast<std::size_t>(collider->support_vertex(dir, front_point))).lock().get();
    Feature* back = mesh->vertex(static_cast<std::size_t>(collider->support_vertex(-dir, back_point))).lock().get();

    geometry::RayHits hits;
    auto add = [&](const geometry::RayHit& hit) {
        // t on the caller's ray; the normal faces against it, as every ray cast's does.
        float t = ray.parameter_of(hit.point);
        glm::vec3 n = glm::dot(hit.normal, dir) > 0.0f ? -hit.normal : hit.normal;
        hits.insert(geometry::RayHit{hit.point, t, n});
    };

    std::optional<geometry::RayHit> first = cast_segment(collider, ray.origin(), end, dir, front);
    if (!first)
        return false;
    add(*first);
    // Cast again from just past the found face, towards the other crossing.
    const float sg = glm::dot(first->normal, dir) > 0.0f ? 1.0f : (glm::dot(first->normal, dir) < 0.0f ? -1.0f : 0.0f);
    const glm::vec3 target = sg > 0.0f ? ray.origin() : end;
    const glm::vec3 o = first->point - sg * dir * ray_offset;
    if (glm::distance(o, target) > ray_offset) {
        if (std::optional<geometry::RayHit> second = cast_segment(collider, o, target, -sg * dir, back))
            add(*second);
    }
    result.add(collider, hits);
    return true;
}

} // namespace phx::coll
