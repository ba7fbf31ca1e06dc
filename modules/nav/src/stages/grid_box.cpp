/*
 * Bounds a triangle with an axis-aligned box and tests boxes for overlap, so rasterising can skip
 * triangles outside the grid.
 */
#include "nav/stages/grid_box.hpp"

#include <algorithm>

namespace nav {

GridBox GridBox::from_points(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    GridBox box;
    for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(a[k], std::min(b[k], c[k]));
        box.max[k] = std::max(a[k], std::max(b[k], c[k]));
    }
    return box;
}

bool GridBox::intersects(const GridBox& o) const
{
    // Touching counts as overlap, so a flat triangle lying exactly on the bounds is kept.
    return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y && min.z <= o.max.z &&
        max.z >= o.min.z;
}

} // namespace nav
