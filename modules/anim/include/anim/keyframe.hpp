#pragma once

// One key of a track: a time, a value and the interpolator of the segment that starts here.

#include <memory>
#include <utility>

#include "anim/interpolator.hpp"

namespace anim {

template <typename T>
struct Keyframe {
    Keyframe(float time_, T value_)
        : time(time_), value(value_), interpolator(std::make_unique<LinearInterpolator<T>>())
    {
    }
    Keyframe(float time_, T value_, std::unique_ptr<Interpolator<T>> interpolator_)
        : time(time_), value(value_), interpolator(std::move(interpolator_))
    {
    }
    // A copy owns a clone of the interpolator.
    Keyframe(const Keyframe& other) : time(other.time), value(other.value), interpolator(other.interpolator->clone()) {}
    Keyframe& operator=(const Keyframe& other)
    {
        if (this != &other) {
            time = other.time;
            value = other.value;
            interpolator = other.interpolator->clone();
        }
        return *this;
    }
    Keyframe(Keyframe&&) noexcept = default;
    Keyframe& operator=(Keyframe&&) noexcept = default;

    float time;
    T value;
    std::unique_ptr<Interpolator<T>> interpolator;
};

template <typename T>
T& LinearInterpolator<T>::interpolate(T& out, const Keyframe<T>& a, const Keyframe<T>& b, float u) const
{
    return interpolate_value(out, a.value, b.value, u);
}

template <typename T>
T& StepInterpolator<T>::interpolate(T& out, const Keyframe<T>& a, const Keyframe<T>& b, float u) const
{
    return this->interpolate_value(out, a.value, b.value, u);
}

} // namespace anim
