// Array elements and object members. They move by the sharing rule: out of a constant or into
// a container from a constant as a deep copy, reference values from variables as the same
// object, everything else as a copy.

#include <utility>

#include <fmt/format.h>

#include "handlers/conventions.hpp"
#include "values/cycle_check.hpp"
#include "handlers/elements/check_index.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// Scalars (bool to quat) move by copy: taking the copy from the pool and giving it the replaced
// object, when no one else holds that, spares an allocation a read or write. Payload and sharing
// are those of a fresh copy; constants and every other type move by the sharing rule as before.
constexpr bool copied_through_pool(Descriptor from, Type type) noexcept
{
    return from != Descriptor::CONSTANT && type >= Type::BOOL && type <= Type::QUAT;
}

// Operand 0 of a read becomes the element as the sharing rule delivers it.
void store_element(ValuePool& pool, const Operands& operands, Descriptor from, const ValuePtr& element)
{
    if (!element || !copied_through_pool(from, element->type()) || operands.descriptor(0) == Descriptor::CONSTANT) {
        operands.store(0, detail::delivered(from, element));  // refuses a constant destination
        return;
    }
    ValuePtr copy = pool.pass(element);
    ValuePtr& slot = *operands.interpreter().get_operand_ptr(operands.frame(), operands.instruction(), 0);
    pool.give_back(std::exchange(slot, std::move(copy)));
}

// A scalar copy of `value` from the pool takes the place; the replaced object goes back.
void copy_into(ValuePool& pool, ValuePtr& place, const ValuePtr& value)
{
    ValuePtr copy = pool.pass(value);
    pool.give_back(std::exchange(place, std::move(copy)));
}

}  // namespace

void Interpreter::execute_GET_ELEMENT_ARRAY(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const auto& elements = operands.read<ValueARRAY>(1).value;
    const std::int32_t index = operands.read<ValueINT>(2).value;
    if (index < 0 || static_cast<std::size_t>(index) >= elements.size())
        throw IndexError("Index out of range");
    // A none element (PUSH appends one) makes the destination none.
    store_element(values(), operands, operands.descriptor(1), elements[static_cast<std::size_t>(index)]);
}

void Interpreter::execute_GET_ELEMENT_OBJECT(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const auto& members = operands.read<ValueOBJECT>(1).value;
    const std::string& key = operands.read<ValueSTRING>(2).value;
    const auto found = members.find(key);
    if (found == members.end())
        throw IndexError(fmt::format("object doesn't contain {}.", key));
    store_element(values(), operands, operands.descriptor(1), found->second);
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
    ValuePtr& place = elements[static_cast<std::size_t>(index)];
    if (copied_through_pool(from, type)) [[likely]]
        copy_into(values(), place, value);
    else
        place = detail::delivered(from, value, type);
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
    if (!copied_through_pool(from, type)) {
        members.insert_or_assign(key, detail::delivered(from, value, type));
        return;
    }
    // The copy exists before a new member does, so a failed allocation adds no none member.
    ValuePtr copy = values().pass(value);
    values().give_back(std::exchange(members.try_emplace(key).first->second, std::move(copy)));
}

}  // namespace scr
