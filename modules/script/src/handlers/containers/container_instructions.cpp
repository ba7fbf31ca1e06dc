// Sizes, PUSH, POP, KEYS and CONTAINS on operands of the types the opcode names. Results land
// in operand 0's own object, so every holder of it sees them.

#include "handlers/containers/container_queries.hpp"
#include "handlers/containers/unary_in_place.hpp"
#include "handlers/conventions.hpp"
#include "values/cycle_check.hpp"
#include "values/held_values.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

template <typename V>
void size_of(Operands operands)
{
    detail::compute_in_place<ValueINT, V>(operands,
                                          [](const auto& container) { return detail::script_size(container); });
}

} // namespace

void Interpreter::execute_SIZE_STRING(CallFrame& frame, const Instruction& instruction)
{
    size_of<ValueSTRING>({*this, frame, instruction});
}

void Interpreter::execute_SIZE_BYTES(CallFrame& frame, const Instruction& instruction)
{
    size_of<ValueBYTES>({*this, frame, instruction});
}

void Interpreter::execute_SIZE_PATH(CallFrame& frame, const Instruction& instruction)
{
    size_of<ValuePATH>({*this, frame, instruction});
}

void Interpreter::execute_SIZE_ARRAY(CallFrame& frame, const Instruction& instruction)
{
    size_of<ValueARRAY>({*this, frame, instruction});
}

void Interpreter::execute_SIZE_OBJECT(CallFrame& frame, const Instruction& instruction)
{
    size_of<ValueOBJECT>({*this, frame, instruction});
}

void Interpreter::execute_PUSH(CallFrame& frame, const Instruction& instruction)
{
    // The slot's own object goes in, not a copy, and a none operand appends a none element.
    Operands operands{*this, frame, instruction};
    ValueARRAY& array = operands.in_place<ValueARRAY>(0);
    detail::refuse_cycle(operands.value(0), operands.value(1));
    resize_memory(operands.value(0), 0, pushed_bytes);
    array.value.push_back(operands.value(1));
}

void Interpreter::execute_POP(CallFrame& frame, const Instruction& instruction)
{
    Operands operands{*this, frame, instruction};
    detail::pop_last(operands.in_place<ValueARRAY>(0).value);
    resize_memory(operands.value(0), pushed_bytes, 0);
}

void Interpreter::execute_KEYS(CallFrame& frame, const Instruction& instruction)
{
    // Refilled in place: the array keeps its identity for its other holders.
    Operands operands{*this, frame, instruction};
    ValueARRAY& names = operands.in_place<ValueARRAY>(0);
    const ValueOBJECT& object = operands.read<ValueOBJECT>(1);
    // The name strings carry their own charge.
    resize_memory(operands.value(0), detail::payload_bytes(names), object.value.size() * element_bytes);
    names.value.clear();
    detail::append_member_names(object, names.value);
}

void Interpreter::execute_CONTAINS(CallFrame& frame, const Instruction& instruction)
{
    Operands operands{*this, frame, instruction};
    ValueBOOL& destination = operands.in_place<ValueBOOL>(0);
    const ValueOBJECT& object = operands.read<ValueOBJECT>(1);
    const ValueSTRING& key = operands.read<ValueSTRING>(2);
    destination.value = object.value.contains(key.value);
}

} // namespace scr
