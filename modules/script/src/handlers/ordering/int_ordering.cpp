// The int ordering opcodes.

#include <functional>

#include "dispatch/dispatch_table.hpp"
#include "handlers/ordering/int_relation.hpp"
#include "script/interpreter.hpp"

namespace scr {

using namespace com::Reflection;

// Each handler hands a comparison functor to order_ints, which copies operands 1 and 2 into local
// ints before writing the bool at operand 0, so a destination is never half-way into the
// comparison.
void Interpreter::execute_LT_INT(CallFrame& frame, const Instruction& instruction)
{
    detail::order_ints<std::less<>>(*this, frame, instruction);
}

// Equal operands are where the pairs part: for 3 and 3, LE and GE store true while LT and GT store
// false.
void Interpreter::execute_LE_INT(CallFrame& frame, const Instruction& instruction)
{
    detail::order_ints<std::less_equal<>>(*this, frame, instruction);
}

void Interpreter::execute_GT_INT(CallFrame& frame, const Instruction& instruction)
{
    detail::order_ints<std::greater<>>(*this, frame, instruction);
}

void Interpreter::execute_GE_INT(CallFrame& frame, const Instruction& instruction)
{
    detail::order_ints<std::greater_equal<>>(*this, frame, instruction);
}

namespace detail {

void wire_ordering_int(DispatchTable& table)
{
    table.set(Opcode::LT_INT, step<&Interpreter::execute_LT_INT>);
    table.set(Opcode::LE_INT, step<&Interpreter::execute_LE_INT>);
    table.set(Opcode::GT_INT, step<&Interpreter::execute_GT_INT>);
    table.set(Opcode::GE_INT, step<&Interpreter::execute_GE_INT>);
}

} // namespace detail

} // namespace scr
