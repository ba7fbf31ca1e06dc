/*
 * Writes one prefixed line to stderr and flushes it at once.
 */
#include "log_line.hpp"

#include <cstdio>

namespace anim::detail {

void log_line(const std::string& text)
{
    std::fprintf(stderr, "[anim] %s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace anim::detail
