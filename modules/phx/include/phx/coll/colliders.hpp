#pragma once

// The concrete colliders. Sizes must be finite and positive (a capsule at least twice its
// radius high) and hull points finite, checked before anything is built.

#include <cstdint>
#include <vector>

#include "phx/coll/collider.hpp"

namespace phx::coll {

class SphereCollider final : public Collider {
public:
    explicit SphereCollider(float radius);
    geometry::Sphere* shape() const override;
    com::ContextItem* clone() override;
};

class BoxCollider final : public Collider {
public:
    explicit BoxCollider(const glm::vec3& half_extents);
    geometry::Box* shape() const override;
    com::ContextItem* clone() override;
    // Over the eight corners, the last of equal ones winning.
    std::int32_t support_vertex(const glm::vec3& d, glm::vec3& out) const override;
};

class CylinderCollider final : public Collider {
public:
    CylinderCollider(float radius, float height);
    geometry::Cylinder* shape() const override;
    com::ContextItem* clone() override;
};

class ConeCollider final : public Collider {
public:
    ConeCollider(float radius, float height);
    geometry::Cone* shape() const override;
    com::ContextItem* clone() override;
};

class CapsuleCollider final : public Collider {
public:
    CapsuleCollider(float radius, float height);
    geometry::Capsule* shape() const override;
    com::ContextItem* clone() override;
};

class ConvexHullCollider final : public Collider {
public:
    ConvexHullCollider(std::vector<glm::vec3> points, std::vector<geometry::IndexTriple> triangles);
    ConvexHullCollider(std::vector<glm::vec3> points, const std::vector<std::uint32_t>& indices);
    geometry::ConvexHull* shape() const override;
    com::ContextItem* clone() override;
};

} // namespace phx::coll
