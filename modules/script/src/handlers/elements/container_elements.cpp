// Array elements and object members. They move by the sharing rule: out of a constant or into
// a container from a constant as a deep copy, reference values from variables as the same
// object, everything else as a copy.

#include <fmt/format.h>

#include "handlers/conventions.hpp"
#include "values/cycle_check.hpp"
#include "handlers/elements/check_index.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

void Interpreter::execute_GET_ELEMENT_ARRAY(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const auto& elements = operands.read<ValueARRAY>(1).value;
    const std::int32_t index = operands.read<ValueINT>(2).value;
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size())
        throw IndexError("Index out of range");
    // A none element (PUSH appends one) makes the destination none.
    operands.store(0, detail::delivered(operands.descriptor(1), elements[static_cast<std::size_t>(index)]));
}

void Interpreter::execute_GET_ELEMENT_OBJECT(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const auto& members = operands.read<ValueOBJECT>(1).value;
    const std::string& key = operands.read<ValueSTRING>(2).value;
    const auto found = members.find(key);
    if (found == members.end())
        throw IndexError(fmt::format("object doesn't contain {}.", key));
    operands.store(0, detail::delivered(operands.descriptor(1), found->second));
}

void Interpreter::execute_SET_ELEMENT_ARRAY(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    auto& elements = operands.in_place<ValueARRAY>(0).value;
    const std::int32_t index = operands.read<ValueINT>(1).value;
    const ValuePtr& value = operands.value(2);
    // Read before the type's virtual call, after which it would be fetched and checked again.
    const Descriptor from = operands.descriptor(2);
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size())
        throw IndexError("Index out of range.");
    const Type type = detail::require(value, "The source value is none")->type();
    if (detail::may_hold_containers(type))
        detail::refuse_cycle(operands.value(0), value);
    elements[static_cast<std::size_t>(index)] = detail::delivered(from, value, type);
}

void Interpreter::execute_SET_ELEMENT_OBJECT(CallFrame& frame, const Instruction& instruction)
{
    // Any key is accepted, the empty one too; a missing member is added.
    const Operands operands{*this, frame, instruction};
    auto& members = operands.in_place<ValueOBJECT>(0).value;
    const std::string& key = operands.read<ValueSTRING>(1).value;
    const ValuePtr& value = operands.value(2);
    const Descriptor from = operands.descriptor(2);
    const Type type = detail::require(value, "The source value is none")->type();
    if (detail::may_hold_containers(type))
        detail::refuse_cycle(operands.value(0), value);
    if (!members.contains(key))
        resize_memory(operands.value(0), 0, key.size() + element_bytes);
    members.insert_or_assign(key, detail::delivered(from, value, type));
}

}  // namespace scr
