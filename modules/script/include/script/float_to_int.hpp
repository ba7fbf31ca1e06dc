#pragma once
// The one defined conversion from float to int, shared by the implicit casts and the typed
// casts. A plain C++ conversion of NaN or of a value outside the target range is undefined, so
// those inputs get fixed results: the lowest value of the target.

#include <cmath>
#include <cstdint>
#include <limits>

namespace scr {

/// Truncated toward zero; NaN, infinities and magnitudes of 2^63 or more give -2^63.
inline std::int64_t truncate_to_int64(double number) noexcept
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!(std::fabs(number) < limit))               // also false for NaN
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
}

/// An INT from a FLOAT: the low 32 bits of the 64-bit truncation (so -2^63 gives 0).
inline std::int32_t truncate_to_int(float number) noexcept
{
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(truncate_to_int64(static_cast<double>(number)))));
}

/// A vector component: truncated toward zero; NaN, infinities and values outside the 32-bit
/// range give -2147483648.
inline std::int32_t truncate_component(float number) noexcept
{
    const double wide = static_cast<double>(number);
    if (!(wide > -2147483649.0 && wide < 2147483648.0))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(wide);
}

} // namespace scr
