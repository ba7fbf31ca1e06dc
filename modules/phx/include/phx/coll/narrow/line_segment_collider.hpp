#pragma once

// A collider for a segment given in world space: it brings its own identity frame, so it needs
// no folder. The ray casts of the closest-feature detectors build temporary ones from rays.

#include <memory>

#include "com/frame.hpp"
#include "phx/coll/collider.hpp"

namespace phx::coll {

class LineSegmentCollider final : public Collider {
public:
    LineSegmentCollider(const glm::vec3& start, const glm::vec3& end);
    ~LineSegmentCollider() noexcept(false) override;

    // Keeps its own frame.
    void initialize() override;
    geometry::LineSegment* shape() const override;
    com::ContextItem* clone() override;

private:
    std::unique_ptr<com::Frame> own_frame_;
};

} // namespace phx::coll
