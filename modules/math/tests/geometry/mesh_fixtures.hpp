#pragma once
// Small meshes shared by the mesh and feature tests.

#include <vector>

#include <glm/glm.hpp>

#include "math/geometry/mesh.hpp"

namespace geometry_test {

/// Corners o, x, y, z with four outward-wound faces.
inline std::vector<glm::vec3> tetrahedron_points() { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; }
inline std::vector<geometry::IndexTriple> tetrahedron_faces() { return {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}; }

inline geometry::Mesh tetrahedron() { return geometry::Mesh(tetrahedron_points(), tetrahedron_faces()); }

/// The triangle o, x, y alone: its half-edges have no twins.
inline std::vector<glm::vec3> triangle_points() { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }
inline std::vector<geometry::IndexTriple> triangle_faces() { return {{0, 1, 2}}; }

} // namespace geometry_test
