#pragma once
// Text forms of values: how numbers and paths print.

#include <cstdint>
#include <string>
#include <vector>

namespace scr::detail {

/// Shortest text that reads back as the same float, fixed or scientific ("1e+06", "1e-04"),
/// whichever is shorter; every NaN prints "nan".
std::string float_text(float value);

/// Decimal digits with a leading "-" for negative numbers.
std::string int_text(std::int32_t value);

/// The names joined with "/"; no names give the empty text.
std::string join_path(const std::vector<std::string>& names);

} // namespace scr::detail
