#pragma once

// A closed, outward-wound triangulation of a sphere: two poles and rings x segments points on
// circles of latitude. Every quad between two rings is planar, so the grid is a convex hull.

#include <cmath>
#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

#include "math/geometry/queries.hpp"

namespace geometry_test {

struct SphereGrid {
    std::vector<glm::vec3> points;
    std::vector<geometry::IndexTriple> faces;
};

inline SphereGrid sphere_grid(std::size_t rings, std::size_t segments, float radius)
{
    SphereGrid g;
    const double pi = 3.14159265358979323846;
    g.points.emplace_back(0.0f, radius, 0.0f);
    for (std::size_t r = 0; r < rings; ++r) {
        const double polar = pi * double(r + 1) / double(rings + 1);
        for (std::size_t s = 0; s < segments; ++s) {
            const double azimuth = 2.0 * pi * double(s) / double(segments);
            g.points.emplace_back(float(radius * std::sin(polar) * std::cos(azimuth)), float(radius * std::cos(polar)),
                                  float(radius * std::sin(polar) * std::sin(azimuth)));
        }
    }
    g.points.emplace_back(0.0f, -radius, 0.0f);
    const std::size_t south = g.points.size() - 1;
    auto at = [segments](std::size_t r, std::size_t s) { return 1 + r * segments + s % segments; };
    for (std::size_t s = 0; s < segments; ++s)
        g.faces.push_back({0, at(0, s + 1), at(0, s)});
    for (std::size_t r = 0; r + 1 < rings; ++r)
        for (std::size_t s = 0; s < segments; ++s) {
            g.faces.push_back({at(r, s), at(r, s + 1), at(r + 1, s)});
            g.faces.push_back({at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)});
        }
    for (std::size_t s = 0; s < segments; ++s)
        g.faces.push_back({south, at(rings - 1, s), at(rings - 1, s + 1)});
    return g;
}

} // namespace geometry_test
