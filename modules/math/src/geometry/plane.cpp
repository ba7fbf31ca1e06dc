/*
 * Maps a plane through a matrix and formats it as text.
 */
#include "math/geometry/plane.hpp"

#include <fmt/format.h>

namespace geometry {

Plane Plane::transformed(const glm::mat4& m) const
{
    const glm::vec3 normal = glm::vec3(m * glm::vec4(normal_, 0.0f));
    // With a unit normal, normal_ * d_ lies on the plane; w = 1 lets the translation move it.
    const glm::vec3 point = glm::vec3(m * glm::vec4(normal_ * d_, 1.0f));
    return from_normal_point(normal, point);
}

std::string Plane::to_string() const
{
    return fmt::format("Plane(normal: ({:.6f}, {:.6f}, {:.6f}), d: {:.6f})", normal_.x, normal_.y, normal_.z, d_);
}

} // namespace geometry
