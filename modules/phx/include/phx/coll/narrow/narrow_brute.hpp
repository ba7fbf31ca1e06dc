#pragma once

// Reference detector over the meshes: a pair collides when an edge of the first pierces a face
// (its first triangle) of the second. It reports no contacts, misses pairs in which only the
// second's edges pierce the first, and measures no distances: it is no test oracle.

#include "phx/coll/narrow/narrow_detector.hpp"

namespace phx::coll {

class NarrowBrute final : public NarrowDetector {
public:
    NarrowBrute() : NarrowDetector(names::brute, NarrowKind::BRUTE) {}

    bool collision_query(Collider* a, Collider* b, CollisionInfo& info) override;
    bool raycast(const geometry::Ray& ray, Collider* collider, RayCastResult& result) override;
    // Not supported.
    bool distance_query(Collider* a, Collider* b, geometry::ClosestPoints& out) override;
    void clear_cache() override {}
};

} // namespace phx::coll
