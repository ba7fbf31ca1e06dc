#pragma once

#include <glm/vec3.hpp>

namespace nav {

// Axis-aligned box of a build grid in navigation space (y up).
struct GridBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    static GridBox from_points(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);
    // Touching boxes intersect.
    bool intersects(const GridBox& other) const;
};

} // namespace nav
