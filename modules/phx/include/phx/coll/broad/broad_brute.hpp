#pragma once

// The reference broad phase: every pair of clean colliders, every clean collider for a ray;
// nothing kept between detections.

#include "phx/coll/broad/broad_detector.hpp"

namespace phx::coll {

class BroadBrute final : public BroadDetector {
public:
    BroadBrute() : BroadDetector(names::brute) {}

    // Appends to the list.
    bool detect(com::Folder* world, std::vector<CollidersPair>& pairs) override;
    bool raycast(com::Folder* world, const geometry::Ray& ray, RayCastResult& result) override;
};

} // namespace phx::coll
