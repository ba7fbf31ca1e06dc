#pragma once
// Math records shared by every module: a placement (frame3), an orthonormal basis (basis3), the
// number e and the world axes. Their constructors test their invariants and correct nothing.

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "utils/assumptions.hpp"

namespace geometry {

/// Tolerance of the math records, shapes and mesh features: a equals b when |a - b| < tolerance.
inline constexpr float tolerance = 1e-5f;

/// a equals b within eps (strict comparison).
inline bool equal_within(float a, float b, float eps = tolerance) { return std::abs(a - b) < eps; }

inline glm::vec3 world_x_axis() { return glm::vec3(1.0f, 0.0f, 0.0f); }
inline glm::vec3 world_y_axis() { return glm::vec3(0.0f, 1.0f, 0.0f); }
inline glm::vec3 world_z_axis() { return glm::vec3(0.0f, 0.0f, 1.0f); }

/// The unit quaternion of q; the identity when q has no length (or no finite length).
inline glm::quat normalised_or_identity(const glm::quat& q)
{
    float length = std::sqrt(glm::dot(q, q));
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return q / length;
}

} // namespace geometry

/// Right-handed orthonormal basis: x and y unit and perpendicular, z = cross(x, y).
struct basis3 {
    glm::vec3 x;
    glm::vec3 y;
    glm::vec3 z;

    basis3(const glm::vec3& x_axis, const glm::vec3& y_axis, const glm::vec3& z_axis) : x(x_axis), y(y_axis), z(z_axis)
    {
        using geometry::equal_within;
        ASSUMPTION(equal_within(glm::dot(x, x), 1.0f));
        ASSUMPTION(equal_within(glm::dot(y, y), 1.0f));
        ASSUMPTION(equal_within(glm::dot(z, z), 1.0f));
        ASSUMPTION(equal_within(glm::dot(y, x), 0.0f));
        ASSUMPTION(equal_within(glm::dot(z, x), 0.0f));
        ASSUMPTION(equal_within(glm::dot(z, y), 0.0f));
        ASSUMPTION(cross_matches(glm::cross(x, y), z));
    }

    /// The columns of the rotation matrix of `rotation`, first column as x. The quaternion is
    /// normalised first: one that a frame3 accepts (squared length within 1e-5 of 1) would
    /// otherwise give columns too long for the unit-length tests above.
    explicit basis3(const glm::quat& rotation) : basis3(glm::mat3_cast(geometry::normalised_or_identity(rotation))) {}

    /// Axis i: 0 is x, 1 is y, 2 is z.
    const glm::vec3& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

private:
    explicit basis3(const glm::mat3& m) : basis3(m[0], m[1], m[2]) {}

    static bool cross_matches(const glm::vec3& c, const glm::vec3& z)
    {
        return geometry::equal_within(c.x, z.x) && geometry::equal_within(c.y, z.y) && geometry::equal_within(c.z, z.z);
    }
};

/// Position and orientation, in the parent's coordinates. The rotation is a unit quaternion.
struct frame3 {
    glm::vec3 origin{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};

    frame3() = default;

    frame3(const glm::vec3& frame_origin, const glm::quat& frame_rotation)
        : origin(frame_origin), rotation(frame_rotation)
    {
        ASSUMPTION(geometry::equal_within(glm::dot(rotation, rotation), 1.0f));
    }
};

// Internal linkage: each source file holds its own copy, set by its start-up initialisation.
const double euler_number = std::exp(1.0);
const glm::vec3 unit_x = geometry::world_x_axis();
const glm::vec3 unit_y = geometry::world_y_axis();
const glm::vec3 unit_z = geometry::world_z_axis();
