#pragma once

// Console lines of the benchmarks and the clock they measure with.

#include <chrono>
#include <vector>

namespace gam {

// Formats like printf into at most 511 characters (longer text is cut), writes the text to
// standard output, flushes it, and copies it to the debugger output. Adds nothing: the format
// carries its own "\n".
void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

using Clock = std::chrono::steady_clock;

// Milliseconds from the time point to now.
float elapsed_ms(Clock::time_point since);

// The summary figures the console lines give; 0 for no figures.
float mean_of(const std::vector<float>& figures);
float median_of(std::vector<float> figures);

} // namespace gam
