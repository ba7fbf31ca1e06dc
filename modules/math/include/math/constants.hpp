#pragma once
// The circle constants in single precision, written once so every module turns by the same float.

namespace geometry {

/// The float nearest pi.
inline constexpr float pi = 3.1415927f;
/// A full turn in radians; exactly 2 * pi in float arithmetic.
inline constexpr float two_pi = 6.2831855f;

static_assert(two_pi == 2.0f * pi);

} // namespace geometry
