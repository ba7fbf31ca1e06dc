#pragma once

// The step a world takes when nothing sets another: the timer's, and the solver's before the
// simulator gives it the real one.

namespace phx {

inline constexpr float default_time_step = 1.0f / 60.0f;

} // namespace phx
