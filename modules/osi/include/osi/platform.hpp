#pragma once

// What differs between the desktop platforms: the parent console and the debugger output.

#include <string>

namespace osi {

// Attaches to the console of the parent process and reopens standard output and error on it.
// True when that happened; on platforms where the process already writes to its terminal
// there is nothing to attach and the result is false.
bool attach_parent_console();

// Writes a line to the debugger's output when the platform has one; true when written.
bool debugger_output(const std::string& text);

} // namespace osi
