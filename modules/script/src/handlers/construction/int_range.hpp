#pragma once
// The rising range of NEW_ARRAY_RANGE, sized before anything is allocated.

#include <cstdint>

namespace scr::detail {

/// Longest range one instruction may build; a script that needs more builds it in parts.
inline constexpr std::int64_t max_range_length = std::int64_t{1} << 24;

/// Number of values start, start + step, ... below end (or up to end when inclusive), counted
/// in 64 bits. Empty when the start is at or past the bound, whatever the step. A step of
/// zero or below on a non-empty range, which would never end, is a MathError; a range longer
/// than max_range_length an IndexError.
std::int64_t range_length(std::int32_t start, std::int32_t end, std::int32_t step, bool inclusive);

} // namespace scr::detail
