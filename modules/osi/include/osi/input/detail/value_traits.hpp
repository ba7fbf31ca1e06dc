#pragma once

// What differs between the value types of input states: rest, change and reflected form.

#include <cmath>
#include <type_traits>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "com/reflection/value.hpp"
#include "osi/input/touch_state.hpp"

namespace osi::detail {

template <typename T>
inline constexpr bool is_vector_v = std::is_same_v<T, glm::vec2> || std::is_same_v<T, glm::vec3>;

// Number of axes: 1 for float, 2 and 3 for the vectors.
template <typename T>
inline constexpr int axis_count_v = std::is_same_v<T, glm::vec3> ? 3
    : std::is_same_v<T, glm::vec2>                               ? 2
                                                                 : 1;

// Whether the value is at rest. A NaN is not; an unpressed touch is.
template <typename T>
bool is_zero(const T& value)
{
    if constexpr (std::is_same_v<T, TouchState>) {
        return !value.pressed;
    } else if constexpr (is_vector_v<T>) {
        for (int i = 0; i < T::length(); ++i)
            if (value[i] != 0.0f)
                return false;
        return true;
    } else {
        return !(value != T(0));
    }
}

// Whether two values differ; a NaN on either side counts as a difference.
template <typename T>
bool differs(const T& a, const T& b)
{
    if constexpr (is_vector_v<T>) {
        for (int i = 0; i < T::length(); ++i)
            if (a[i] != b[i])
                return true;
        return false;
    } else if constexpr (std::is_same_v<T, TouchState>) {
        return !(a == b);
    } else {
        return a != b;
    }
}

template <typename T>
com::Reflection::ValuePtr to_value(const T& value)
{
    if constexpr (std::is_same_v<T, TouchState>)
        return to_object(value);
    else if constexpr (std::is_same_v<T, int>)
        return com::Reflection::make_value(static_cast<std::int32_t>(value));
    else
        return com::Reflection::make_value(value);
}

} // namespace osi::detail
