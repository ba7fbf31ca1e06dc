/*
 * Reads whitespace-separated float triples up to a limit; an unopened file or a bad or partial
 * triple just ends the list.
 */
#include "game/benchmarks/point_list.hpp"

#include <fstream>

namespace gam {

std::vector<glm::vec3> read_points(const std::string& path, std::size_t max_points)
{
    std::vector<glm::vec3> points;
    std::ifstream in(path);
    float x = 0.0f, y = 0.0f, z = 0.0f;
    while (points.size() < max_points && in >> x >> y >> z)
        points.emplace_back(x, y, z);
    return points;
}

} // namespace gam
