#pragma once

// Interpolators compute the value between one key and the next. They carry no state: one object
// per key costs only its allocation, and the same classes blend two animations in a cross-fade.

#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace anim {

template <typename T>
struct Keyframe;

// The linear blend of each value type: bool steps (the earlier value holds), float and vec3 mix
// component by component, quat takes the shorter arc (nearly equal rotations mix linearly,
// unnormalised).
bool linear_mix(bool a, bool b, float u);
float linear_mix(float a, float b, float u);
glm::vec3 linear_mix(const glm::vec3& a, const glm::vec3& b, float u);
glm::quat linear_mix(const glm::quat& a, const glm::quat& b, float u);

template <typename T>
class Interpolator {
public:
    virtual ~Interpolator() = default;
    virtual bool interpolates() const = 0;
    // The value at u in [0, 1] between the earlier and the later key.
    virtual T& interpolate(T& out, const Keyframe<T>& a, const Keyframe<T>& b, float u) const = 0;
    virtual std::unique_ptr<Interpolator> clone() const = 0;
};

template <typename T>
class ValueInterpolator : public Interpolator<T> {
public:
    virtual T& interpolate_value(T& out, const T& a, const T& b, float u) const = 0;
};

template <typename T>
class LinearInterpolator : public ValueInterpolator<T> {
public:
    bool interpolates() const override { return true; }
    T& interpolate(T& out, const Keyframe<T>& a, const Keyframe<T>& b, float u) const override;
    std::unique_ptr<Interpolator<T>> clone() const override { return std::make_unique<LinearInterpolator>(); }
    T& interpolate_value(T& out, const T& a, const T& b, float u) const override { return out = linear_mix(a, b, u); }
};

// Holds the earlier key's value over the whole segment (glTF's STEP samplers).
template <typename T>
class StepInterpolator : public ValueInterpolator<T> {
public:
    bool interpolates() const override { return false; }
    T& interpolate(T& out, const Keyframe<T>& a, const Keyframe<T>& b, float u) const override;
    std::unique_ptr<Interpolator<T>> clone() const override { return std::make_unique<StepInterpolator>(); }
    T& interpolate_value(T& out, const T& a, const T&, float) const override { return out = a; }
};

#define VORN_ANIM_VALUE_TYPES_(X) X(bool) X(float) X(glm::vec3) X(glm::quat)
#define VORN_ANIM_DECLARE_(T)                                                                                          \
    extern template class LinearInterpolator<T>;                                                                       \
    extern template class StepInterpolator<T>;
VORN_ANIM_VALUE_TYPES_(VORN_ANIM_DECLARE_)
#undef VORN_ANIM_DECLARE_

} // namespace anim
