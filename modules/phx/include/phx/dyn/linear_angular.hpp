#pragma once

// A linear and an angular vector: velocities, forces and torques, Jacobian halves.

#include <glm/glm.hpp>

namespace phx::dyn {

struct LinearAngular {
    glm::vec3 linear{0.0f};
    glm::vec3 angular{0.0f};

    LinearAngular() = default;
    LinearAngular(const glm::vec3& l, const glm::vec3& a) : linear(l), angular(a) {}

    LinearAngular operator+(const LinearAngular& o) const { return {linear + o.linear, angular + o.angular}; }
    LinearAngular& operator+=(const LinearAngular& o)
    {
        linear += o.linear;
        angular += o.angular;
        return *this;
    }
    LinearAngular operator*(float s) const { return {linear * s, angular * s}; }
    void set_zero() { linear = angular = glm::vec3(0.0f); }
    // The sum of the two dot products.
    float dot(const LinearAngular& o) const { return glm::dot(linear, o.linear) + glm::dot(angular, o.angular); }
};

} // namespace phx::dyn
