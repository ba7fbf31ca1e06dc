#pragma once

// How far apart two values of one type are, as one non-negative float: absolute difference for
// FLOAT, the Euclidean distance of the components for vectors, matrices (all components) and
// quaternions (as plain components, so q and -q are 2 apart). Types without a distance (and
// empty or mismatched values) give the largest finite float, so every threshold reports a
// difference; INT, UINT, BOOL and STRING are among them, even when equal.

#include <cmath>
#include <cstddef>

#include "com/reflection/value.hpp"

namespace net {

float value_distance(const com::Reflection::ValuePtr& a, const com::Reflection::ValuePtr& b);

// Square root of the summed squared differences, each component converted to float first (so
// unsigned components never wrap).
template <typename T, std::size_t N>
float component_distance(const T* a, const T* b)
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < N; ++i) {
        const float d = static_cast<float>(a[i]) - static_cast<float>(b[i]);
        sum += d * d;
    }
    return std::sqrt(sum);
}

} // namespace net
