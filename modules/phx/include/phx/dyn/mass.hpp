#pragma once

// Mass and inertia records. A zero mass is an immovable body; a singular inertia has a zero
// inverse, so torques leave the body's spin alone.

#include <cmath>

#include <glm/glm.hpp>

#include "phx/dyn/linear_angular.hpp"

namespace phx::dyn {

// Masses a part may have: zero (immovable), or from the smallest that does not count as zero up to
// one whose weight and inertia stay far inside the floats.
inline constexpr float smallest_mass = 1e-5f;
inline constexpr float largest_mass = 1e15f;
inline bool is_valid_mass(float m)
{
    return std::isfinite(m) && (m == 0.0f || (m >= smallest_mass && m <= largest_mass));
}

struct Mass {
    float mass = 0.0f;
    float inverse_mass = 0.0f;
    bool is_zero = true;

    Mass() = default;
    explicit Mass(float m) : mass(m), is_zero(std::abs(m - 0.0f) < 1e-5f) { inverse_mass = is_zero ? 0.0f : 1.0f / m; }
};

struct InertiaTensor {
    glm::mat3 tensor{0.0f};
    glm::mat3 inverse{0.0f};
    bool is_singular = true;

    InertiaTensor() = default;
    explicit InertiaTensor(const glm::mat3& m)
    {
        if (static_cast<double>(glm::determinant(m)) < 1e-10)
            return;
        tensor = m;
        inverse = glm::inverse(m);
        is_singular = false;
    }
    explicit InertiaTensor(const glm::vec3& d) : InertiaTensor(glm::mat3(d.x, 0, 0, 0, d.y, 0, 0, 0, d.z)) {}
};

// What the solver inverts: refers to a body's mass and world inertia.
struct MassMatrix {
    const Mass* mass;
    const InertiaTensor* inertia;

    LinearAngular apply_inverse(const LinearAngular& x) const
    {
        return {x.linear * mass->inverse_mass, glm::transpose(inertia->inverse) * x.angular};
    }
};

} // namespace phx::dyn
