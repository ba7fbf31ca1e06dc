#pragma once
// Finite rays and the hits that ray casts report.
//
// A ray is a segment: origin, unit direction and length. Parameter t names the point
// origin + (direction * t) * length, so 0 is the origin and 1 the far end.

#include <set>

#include <glm/glm.hpp>

namespace geometry {

/// One intersection of a ray with a surface.
struct RayHit {
    glm::vec3 point{0.0f};
    float parameter = 0.0f;
    /// Unit surface normal; ray casts make it face against the ray.
    glm::vec3 normal{0.0f};

    /// Hits order by parameter alone.
    bool operator<(const RayHit& other) const { return parameter < other.parameter; }
};

/// Hits from the nearest to the farthest; a second hit with an equal parameter is dropped.
using RayHits = std::set<RayHit>;

class Ray {
public:
    /// Stores the normalised direction. A direction without length (zero, or not finite)
    /// is stored as the zero vector: such a ray has no direction and every point of it is
    /// the origin.
    Ray(const glm::vec3& origin, const glm::vec3& direction, float length);

    /// The segment from a to b; two equal points give a ray of length 0 without direction.
    static Ray from_points(const glm::vec3& a, const glm::vec3& b);

    const glm::vec3& origin() const { return origin_; }
    const glm::vec3& direction() const { return direction_; }
    float length() const { return length_; }

    /// direction * length: the vector from the origin to the end point.
    glm::vec3 displacement() const { return direction_ * length_; }

    glm::vec3 point_at(float t) const { return origin_ + (direction_ * t) * length_; }

    /// Distance from the origin to p over the length; never negative. 0 for a ray of length 0.
    float parameter_of(const glm::vec3& p) const;

    /// The piece between parameters a and b, reversed when b < a.
    Ray section(float a, float b) const;

    /// Origin mapped as a point, direction as a direction (then renormalised); the length stays.
    Ray transformed(const glm::mat4& m) const;

private:
    glm::vec3 origin_;
    glm::vec3 direction_;
    float length_;
};

}  // namespace geometry
