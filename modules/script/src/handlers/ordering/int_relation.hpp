#pragma once
// Ordering of two ints, written into the destination's bool in place. A header so the loop can
// run the common relations without a call.
#include <cstdint>

#include "script/interpreter.hpp"

namespace scr::detail {

template <typename Relation>
void order_ints(const Interpreter& interpreter, const CallFrame& frame, const Instruction& instruction)
{
    auto& destination = interpreter.destination<com::Reflection::ValueBOOL>(frame, instruction, 0);
    const std::int32_t a = interpreter.operand<com::Reflection::ValueINT>(frame, instruction, 1).value;
    const std::int32_t b = interpreter.operand<com::Reflection::ValueINT>(frame, instruction, 2).value;
    destination.value = Relation{}(a, b);
}

} // namespace scr::detail
