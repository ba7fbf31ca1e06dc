#include "game/debug/hue_color.hpp"

#include <cmath>

namespace gam {

glm::vec3 hue_color(float t)
{
    // Hues go round: a value outside [0, 1) wraps instead of overflowing the sector number.
    if (!(t >= 0.0f && t < 1.0f))
        t = std::isfinite(t) ? t - std::floor(t) : 0.0f;
    const float x = 6.0f * t;
    const int k = static_cast<int>(x);
    const float f = x - static_cast<float>(k);
    switch (k % 6) {
    case 0:
        return {1.0f, f, 0.0f};
    case 1:
        return {1.0f - f, 1.0f, 0.0f};
    case 2:
        return {0.0f, 1.0f, f};
    case 3:
        return {0.0f, 1.0f - f, 1.0f};
    case 4:
        return {f, 0.0f, 1.0f};
    default:
        return {1.0f, 0.0f, 1.0f - f};
    }
}

} // namespace gam
