#include "game/reports/console.hpp"

#include <cstdarg>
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

} // namespace gam
