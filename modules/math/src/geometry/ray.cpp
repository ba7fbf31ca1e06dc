/*
 * Builds rays from a unit direction and a separate length, and derives new rays from existing
 * ones.
 */
#include "math/geometry/ray.hpp"

#include <cmath>

namespace geometry {

namespace {

glm::vec3 normalised_or_zero(const glm::vec3& v)
{
    float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3(0.0f);
    return v / length;
}

} // namespace

Ray::Ray(const glm::vec3& origin, const glm::vec3& direction, float length)
    : origin_(origin), direction_(normalised_or_zero(direction)), length_(length)
{
}

// Coincident points give a zero direction and zero length.
Ray Ray::from_points(const glm::vec3& a, const glm::vec3& b) { return Ray(a, b - a, glm::distance(a, b)); }

// The distance has no sign, so p is expected on the ray, ahead of the origin.
float Ray::parameter_of(const glm::vec3& p) const
{
    if (length_ == 0.0f)
        return 0.0f;
    return glm::distance(origin_, p) / length_;
}

Ray Ray::section(float a, float b) const { return from_points(point_at(a), point_at(b)); }

Ray Ray::transformed(const glm::mat4& m) const
{
    glm::vec3 origin = glm::vec3(m * glm::vec4(origin_, 1.0f));
    glm::vec3 direction = glm::vec3(m * glm::vec4(direction_, 0.0f));
    // The constructor normalises the mapped direction again, while the length is carried over
    // unscaled.
    return Ray(origin, direction, length_);
}

} // namespace geometry
