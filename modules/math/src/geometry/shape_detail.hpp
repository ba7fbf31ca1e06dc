#pragma once
// Small helpers shared by the shape sources.

#include <cmath>

#include <glm/glm.hpp>

namespace geometry::detail {

inline glm::vec3 map_point(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

inline glm::vec3 map_direction(const glm::mat4& m, const glm::vec3& v) { return glm::vec3(m * glm::vec4(v, 0.0f)); }

/// -1 below zero, +1 otherwise (zero counts as positive).
inline float sign_of(float v) { return v < 0.0f ? -1.0f : 1.0f; }

/// v / |v|, or the fallback when v has no usable length.
inline glm::vec3 normalised_or(const glm::vec3& v, const glm::vec3& fallback)
{
    const float length = glm::length(v);
    if (!(length > 0.0f) || !std::isfinite(length))
        return fallback;
    return v / length;
}

} // namespace geometry::detail
