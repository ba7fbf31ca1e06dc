#pragma once

#include <vector>

#include <glm/vec3.hpp>

namespace gam {

// A polyline as a line list: (p0, p1), (p1, p2), ...; empty for fewer than two points.
std::vector<glm::vec3> to_segments(const std::vector<glm::vec3>& polyline);

} // namespace gam
