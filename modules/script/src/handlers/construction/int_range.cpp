/*
 * Sizes a rising int range by a rounded-up division in 64 bits, and refuses a bad step or length
 * by throwing.
 */
#include "handlers/construction/int_range.hpp"

#include <fmt/format.h>

#include "com/reflection/execution_failure.hpp"

namespace scr::detail {

std::int64_t range_length(std::int32_t start, std::int32_t end, std::int32_t step, bool inclusive)
{
    // Widened before the addition, so an inclusive end of 2147483647 doesn't overflow.
    const std::int64_t bound = std::int64_t{end} + (inclusive ? 1 : 0);
    if (start >= bound)
        return 0;
    // Past this check the step is at least 1, so the division below can't be by zero.
    if (step <= 0)
        throw com::Reflection::MathError(fmt::format("Range step must be above 0, got {}.", step));
    // The span is below 2^33, so neither the sum nor the quotient overflows.
    const std::int64_t span = bound - start;
    // Rounds up to count a partial last step: 0 to 10 by 3 gives (10 + 3 - 1) / 3 = 4.
    const std::int64_t length = (span + step - 1) / step;
    if (length > max_range_length)
        throw com::Reflection::IndexError(
            fmt::format("Range of {} elements is longer than the limit of {}.", length, max_range_length));
    return length;
}

} // namespace scr::detail
