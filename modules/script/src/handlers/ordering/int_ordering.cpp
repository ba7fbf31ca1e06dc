// Ordering of two ints, written into the destination's bool in place.

#include <functional>

#include "dispatch/dispatch_table.hpp"
#include "script/interpreter.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

template <typename Relation>
void order_ints(const Interpreter& interpreter, const CallFrame& frame, const Instruction& instruction)
{
    auto& destination = interpreter.destination<ValueBOOL>(frame, instruction, 0);
    const std::int32_t a = interpreter.operand<ValueINT>(frame, instruction, 1).value;
    const std::int32_t b = interpreter.operand<ValueINT>(frame, instruction, 2).value;
    destination.value = Relation{}(a, b);
}

}  // namespace

void Interpreter::execute_LT_INT(CallFrame& frame, const Instruction& instruction)
{
    order_ints<std::less<>>(*this, frame, instruction);
}

void Interpreter::execute_LE_INT(CallFrame& frame, const Instruction& instruction)
{
    order_ints<std::less_equal<>>(*this, frame, instruction);
}

void Interpreter::execute_GT_INT(CallFrame& frame, const Instruction& instruction)
{
    order_ints<std::greater<>>(*this, frame, instruction);
}

void Interpreter::execute_GE_INT(CallFrame& frame, const Instruction& instruction)
{
    order_ints<std::greater_equal<>>(*this, frame, instruction);
}

namespace detail {

void wire_ordering_int(DispatchTable& table)
{
    table.set(Opcode::LT_INT, step<&Interpreter::execute_LT_INT>);
    table.set(Opcode::LE_INT, step<&Interpreter::execute_LE_INT>);
    table.set(Opcode::GT_INT, step<&Interpreter::execute_GT_INT>);
    table.set(Opcode::GE_INT, step<&Interpreter::execute_GE_INT>);
}

}  // namespace detail

}  // namespace scr
