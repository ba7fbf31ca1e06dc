// Platform calls that only one desktop system has live here and nowhere else.

#include "osi/platform.hpp"

#include <cstdio>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace osi {

bool attach_parent_console()
{
#ifdef _WIN32
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    FILE* stream = nullptr;
    freopen_s(&stream, "CONOUT$", "w", stdout);
    freopen_s(&stream, "CONOUT$", "w", stderr);
    return true;
#else
    // A terminal program already writes to the terminal that started it.
    return false;
#endif
}

bool debugger_output(const std::string& text)
{
#ifdef _WIN32
    OutputDebugStringA(text.c_str());
    return true;
#else
    (void)text;
    return false;
#endif
}

} // namespace osi
