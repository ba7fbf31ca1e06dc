#pragma once

// How a benchmark ends the run: after its report, or because it cannot run.

namespace gam {

enum class RunEnd { success, failure };

// Requests termination; a failure makes the program's exit status non-zero.
void request_end(RunEnd end);

} // namespace gam
