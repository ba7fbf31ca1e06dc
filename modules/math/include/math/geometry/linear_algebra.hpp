#pragma once
// Small dense helpers for the dynamics: a perpendicular of a vector and the eigen decomposition
// of a symmetric 3 x 3 matrix (principal moments and axes of an inertia tensor).

#include <glm/glm.hpp>

namespace geometry {

/// v crossed with the world axis of its smallest absolute component (ties go to z, then y);
/// not normalised, and zero for the zero vector.
glm::vec3 orthogonal(const glm::vec3& v);

/// Cyclic Jacobi rotations on the symmetric matrix a, in place: afterwards its diagonal holds the
/// eigenvalues and v (a proper rotation) the eigenvectors as columns, with input = v diag(a) v^T.
/// Stops once the largest off-diagonal element is within threshold times the diagonal's absolute
/// sum (one last rotation is still made unless it is negligible), or after max_steps rotations.
void jacobi_diagonalize(glm::mat3& a, glm::mat3& v, float threshold, int max_steps);

} // namespace geometry
