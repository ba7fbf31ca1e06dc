#pragma once

#include <string>

namespace anim::detail {

// One line "[anim] <text>" on the error stream: how the module reports what it skipped or stopped.
void log_line(const std::string& text);

} // namespace anim::detail
