#pragma once
// GJK over the Minkowski difference A - B: collision (the expanding polytope then gives the
// contact), distance with the closest points, and ray casts against single colliders. A
// colliding pair's final tetrahedron seeds that pair's next query.

#include <optional>
#include <utility>

#include "phx/coll/narrow/narrow_detector.hpp"
#include "phx/coll/narrow/simplex.hpp"

namespace phx::coll {

class GJK final : public NarrowDetectorCached<Simplex> {
public:
    static constexpr std::size_t step_limit = 50;

    GJK() : NarrowDetectorCached<Simplex>(names::gjk, NarrowKind::GJK) {}

    bool collision_query_cached(Collider* a, Collider* b, CollisionInfo& info, std::optional<Simplex>& to_cache,
                                std::optional<Simplex> cached) override;
    /// Always true; 0 for overlapping shapes.
    bool distance_query_cached(Collider* a, Collider* b, geometry::ClosestPoints& out,
                               std::optional<Simplex> cached) override;
    /// Where the ray enters the collider and, when before its end, where it leaves it, each
    /// with the crossed face's normal facing against the ray.
    bool raycast(const geometry::Ray& ray, Collider* collider, RayCastResult& result) override;
    void reset() override {}

    /// The collision test's support loop; ends with four vertices when the origin is enclosed.
    static void run(Simplex& s);
    /// One step; true asks for another support pair along the directions written to sa and sb.
    static bool step(Simplex& s, SupportPoint& sa, SupportPoint& sb);
    /// The distance loop: reduces to the nearest sub-simplex until a support brings no progress.
    static void run_distance(Simplex& s);
    /// The weighted support points of the held vertices, on a and on b.
    static std::pair<glm::vec3, glm::vec3> closest_points(const Simplex& s);
};

} // namespace phx::coll
