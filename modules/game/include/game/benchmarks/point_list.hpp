#pragma once

// Query points of the terrain path benchmark: whitespace-separated numbers, three to a point.

#include <cstddef>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace gam {

// Reads numbers as 32-bit floats until the end of the file or the first token that is not a
// number, and takes them three at a time as x, y, z; an incomplete last triple is dropped.
// A missing file gives no points. Reading stops after `max_points` points.
std::vector<glm::vec3> read_points(const std::string& path, std::size_t max_points);

} // namespace gam
