#pragma once
// Unit vectors, lengths, conjugates and inverses, computed in 32-bit floats by glm. The zero
// vector normalises to NaN components (no test for zero), the zero quaternion to the identity.

#include <cmath>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/reflection/execution_failure.hpp"

namespace scr::detail {

/// The float nearest to 1e-6. The test is strict, so a NaN determinant passes it.
inline constexpr float singular_determinant = 1e-6f;

/// The inverse of a matrix whose determinant is not below the threshold; MathError otherwise.
template <typename Matrix>
Matrix checked_inverse(const Matrix& matrix)
{
    if (std::abs(glm::determinant(matrix)) < singular_determinant)
        throw com::Reflection::MathError("Tried to invert matrix with 0 determinant.");
    return glm::inverse(matrix);
}

} // namespace scr::detail
