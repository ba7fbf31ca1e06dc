/*
 * Turns a polyline into point pairs for line drawing by repeating the inner points: a, b, c
 * becomes a, b, b, c.
 */
#include "game/debug/segments.hpp"

namespace gam {

std::vector<glm::vec3> to_segments(const std::vector<glm::vec3>& polyline)
{
    std::vector<glm::vec3> segments;
    if (polyline.size() < 2)
        return segments;
    segments.reserve(2 * (polyline.size() - 1));
    for (std::size_t i = 1; i < polyline.size(); ++i) {
        segments.push_back(polyline[i - 1]);
        segments.push_back(polyline[i]);
    }
    return segments;
}

} // namespace gam
