#pragma once
// Work and memory charged by code that is handed no interpreter: the running activation's, if any.

#include <cstdint>

#include "script/interpreter.hpp"

namespace scr::detail {

inline void charge_growth(std::uint64_t work, std::uint64_t bytes)
{
    if (Interpreter* running = Interpreter::running()) {
        running->charge(work);
        running->charge_memory(bytes);
    }
}

}  // namespace scr::detail
