#pragma once
// Work charged by code that is handed no interpreter: the running activation's, if any.

#include <cstdint>

#include "script/interpreter.hpp"

namespace scr::detail {

inline void charge_work(std::uint64_t work)
{
    if (Interpreter* running = Interpreter::running())
        running->charge(work);
}

} // namespace scr::detail
