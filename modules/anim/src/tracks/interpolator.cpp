/*
 * Mixes two animated values by a factor u: floats and vectors linearly, quaternions along the arc
 * between them, and bools by keeping the first.
 */
#include "anim/interpolator.hpp"

#include <cmath>
#include <limits>

#include "anim/keyframe.hpp"

namespace anim {

glm::quat linear_mix(const glm::quat& a, const glm::quat& b_in, float u)
{
    glm::quat b = b_in;
    float c = glm::dot(a, b);
    // A quaternion and its negation are the same rotation. Flipping b when the dot product is
    // negative makes the mix take the shorter way round.
    if (c < 0.0f) {
        b = -b;
        c = -c;
    }
    // Nearly equal rotations are mixed linearly, because sin(theta) would be close to zero as a
    // divisor and a c rounded above 1 would make acos return NaN.
    if (c > 1.0f - std::numeric_limits<float>::epsilon())
        return glm::quat(a.w * (1.0f - u) + b.w * u, a.x * (1.0f - u) + b.x * u, a.y * (1.0f - u) + b.y * u,
                         a.z * (1.0f - u) + b.z * u);
    const float theta = std::acos(c);
    const float s = std::sin(theta);
    const float wa = std::sin((1.0f - u) * theta) / s, wb = std::sin(u * theta) / s;
    return glm::quat(wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z);
}

bool linear_mix(bool a, bool, float) { return a; }

float linear_mix(float a, float b, float u) { return a * (1.0f - u) + b * u; }

glm::vec3 linear_mix(const glm::vec3& a, const glm::vec3& b, float u) { return a * (1.0f - u) + b * u; }

#define VORN_ANIM_DEFINE_(T)                                                                                           \
    template class LinearInterpolator<T>;                                                                              \
    template class StepInterpolator<T>;
VORN_ANIM_VALUE_TYPES_(VORN_ANIM_DEFINE_)
#undef VORN_ANIM_DEFINE_

} // namespace anim
