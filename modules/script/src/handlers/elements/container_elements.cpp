// Array elements and object members. They move by the sharing rule: out of a constant or into
// a container from a constant as a deep copy, reference values from variables as the same
// object, everything else as a copy.

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "handlers/conventions.hpp"
#include "values/cycle_check.hpp"
#include "handlers/elements/check_index.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// How a value moves by the sharing rule, read from the descriptor and type alone, so the common
// cases cost a few compares and no call. Scalars (bool to quat) take their copy from the pool,
// which gets the replaced object back when no one else holds it: a read or write allocates
// nothing. The reference types are STRING to OBJECT in the type codes.
enum class Move : std::uint8_t { shared, pooled_copy, by_rule };

constexpr Move move_of(Descriptor from, Type type) noexcept
{
    if (from == Descriptor::CONSTANT)
        return Move::by_rule;
    if (type >= Type::BOOL && type <= Type::QUAT)
        return Move::pooled_copy;
    if (type >= Type::STRING && type <= Type::OBJECT)
        return Move::shared;
    return Move::by_rule;
}

// Operand 0 of a read becomes the element as the sharing rule delivers it.
void store_element(ValuePool& pool, const Operands& operands, Descriptor from, const ValuePtr& element)
{
    if (!element || move_of(from, element->type()) != Move::pooled_copy ||
        operands.descriptor(0) == Descriptor::CONSTANT) {
        operands.store(0, detail::delivered(from, element)); // refuses a constant destination
        return;
    }
    ValuePtr copy = pool.pass(element);
    ValuePtr& slot = *operands.interpreter().get_operand_ptr(operands.frame(), operands.instruction(), 0);
    pool.give_back(std::exchange(slot, std::move(copy)));
}

// The place takes `value` as the sharing rule delivers it; a pooled copy's replaced object goes
// back to the pool.
void move_into(ValuePool& pool, ValuePtr& place, Descriptor from, const ValuePtr& value, Type type)
{
    switch (move_of(from, type)) {
    case Move::shared:
        place = value;
        return;
    case Move::pooled_copy: {
        ValuePtr copy = pool.pass(value);
        pool.give_back(std::exchange(place, std::move(copy)));
        return;
    }
    case Move::by_rule:
        place = detail::delivered(from, value, type);
        return;
    }
}

} // namespace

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
    move_into(values(), elements[static_cast<std::size_t>(index)], from, value, type);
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
    const Move move = move_of(from, type);
    if (move == Move::shared) {
        members.insert_or_assign(key, value);
        return;
    }
    if (move == Move::by_rule) {
        members.insert_or_assign(key, detail::delivered(from, value, type));
        return;
    }
    // The copy exists before a new member does, so a failed allocation adds no none member.
    ValuePtr copy = values().pass(value);
    values().give_back(std::exchange(members.try_emplace(key).first->second, std::move(copy)));
}

} // namespace scr
