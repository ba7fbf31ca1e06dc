#pragma once

#include <cstdio>
#include <utility>

#include <fmt/core.h>

namespace audio::detail {

// One line "[audio] <text>" on the error stream: how the module reports what it stopped or replaced.
template <typename... Args>
void log_line(fmt::format_string<Args...> text, Args&&... args)
{
    fmt::print(stderr, "[audio] {}\n", fmt::format(text, std::forward<Args>(args)...));
}

} // namespace audio::detail
