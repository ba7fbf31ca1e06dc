/*
 * Prints log lines to standard output and to the debugger, and reduces lists of figures to a mean
 * or a median. Both reductions give 0 for an empty list.
 */
#include "game/reports/console.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "osi/platform.hpp"

namespace gam {

void log_line(const char* format, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts at the buffer's end and always terminates.
    if (std::vsnprintf(buffer, sizeof buffer, format, arguments) < 0)
        buffer[0] = '\0';
    va_end(arguments);
    std::fputs(buffer, stdout);
    std::fflush(stdout);
    osi::debugger_output(buffer);
}

float elapsed_ms(Clock::time_point since)
{
    return std::chrono::duration<float, std::milli>(Clock::now() - since).count();
}

float mean_of(const std::vector<float>& figures)
{
    // The sum is a double so that a long list of floats loses less to rounding.
    double sum = 0.0;
    for (const float f : figures)
        sum += f;
    return figures.empty() ? 0.0f : static_cast<float>(sum / static_cast<double>(figures.size()));
}

float median_of(std::vector<float> figures)
{
    if (figures.empty())
        return 0.0f;
    const std::size_t middle = figures.size() / 2;
    // Leaves nothing larger before the middle, so the lower neighbour is the front half's maximum:
    // {4, 1, 3, 2} gives 3 and 2, hence 2.5.
    std::nth_element(figures.begin(), figures.begin() + static_cast<std::ptrdiff_t>(middle), figures.end());
    const float upper = figures[middle];
    if (figures.size() % 2 == 1)
        return upper;
    const float lower = *std::max_element(figures.begin(), figures.begin() + static_cast<std::ptrdiff_t>(middle));
    return 0.5f * (lower + upper);
}

} // namespace gam
