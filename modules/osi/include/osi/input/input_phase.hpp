#pragma once

// The phases an input state passes through while an interaction runs.

#include <cstdint>

namespace osi {

enum class InputPhase : std::int32_t {
    Waiting = 0,
    Started = 1,
    Performed = 2,
    Canceled = 3,
    Disabled = 4, // reserved: never entered
    None = 5,     // no phase: pushing it changes nothing
};

// "waiting", "started", ... ; "unknown" for a value outside the enumeration.
const char* to_string(InputPhase phase) noexcept;

} // namespace osi
