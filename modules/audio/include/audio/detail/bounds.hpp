#pragma once

// The range checks of the setters. A NaN takes the lower bound, so no setting ever holds one.

#include <cmath>

namespace audio::detail {

inline float at_least(float value, float low) { return std::isnan(value) || value < low ? low : value; }

inline float within(float value, float low, float high)
{
    if (std::isnan(value) || value < low)
        return low;
    return value > high ? high : value;
}

} // namespace audio::detail
