// Assignment: typed copies into the destination's own object, and the three slot-replacing
// forms (a copy, the same object, a deep copy).

#include <type_traits>

#include "handlers/conventions.hpp"
#include "values/cycle_check.hpp"
#include "values/deep_copy.hpp"
#include "values/held_values.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// The destination object stays in its slot, so every holder of it sees the new payload. Arrays
// and objects get a new list of the same element objects.
template <typename V>
void copy_payload(Operands operands)
{
    V& destination = operands.in_place<V>(0);
    const V& source = operands.read<V>(1);
    if (&destination == &source)
        return;
    // The destination takes the source's elements: none of them may hold it.
    if constexpr (std::is_same_v<V, ValueARRAY> || std::is_same_v<V, ValueOBJECT>)
        detail::refuse_cycle(operands.value(0), operands.value(1));
    if constexpr (detail::has_payload_bytes<V>)
        operands.interpreter().resize_memory(operands.value(0), detail::payload_bytes(destination),
                                             detail::payload_bytes(source));
    destination.value = source.value;
}

} // namespace

#define VORN_SCR_TYPED_COPY_(Name, Class)                                                                              \
    void Interpreter::execute_COPY_VAL_##Name(CallFrame& frame, const Instruction& instruction)                        \
    {                                                                                                                  \
        copy_payload<Class>({*this, frame, instruction});                                                              \
    }

VORN_SCR_TYPED_COPY_(BOOL, ValueBOOL)
VORN_SCR_TYPED_COPY_(INT, ValueINT)
VORN_SCR_TYPED_COPY_(FLOAT, ValueFLOAT)
VORN_SCR_TYPED_COPY_(VEC2I, ValueVEC2I)
VORN_SCR_TYPED_COPY_(VEC3I, ValueVEC3I)
VORN_SCR_TYPED_COPY_(VEC2, ValueVEC2)
VORN_SCR_TYPED_COPY_(VEC3, ValueVEC3)
VORN_SCR_TYPED_COPY_(VEC4, ValueVEC4)
VORN_SCR_TYPED_COPY_(MAT3X3, ValueMAT3X3)
VORN_SCR_TYPED_COPY_(MAT4X4, ValueMAT4X4)
VORN_SCR_TYPED_COPY_(QUAT, ValueQUAT)
VORN_SCR_TYPED_COPY_(STRING, ValueSTRING)
VORN_SCR_TYPED_COPY_(BYTES, ValueBYTES)
VORN_SCR_TYPED_COPY_(PATH, ValuePATH)
VORN_SCR_TYPED_COPY_(ITEM, ValueITEM)
VORN_SCR_TYPED_COPY_(ARRAY, ValueARRAY)
VORN_SCR_TYPED_COPY_(OBJECT, ValueOBJECT)

#undef VORN_SCR_TYPED_COPY_

// A none source stores none in all three, as a reference to none would.
void Interpreter::execute_COPY_VAL_ANY_OPCODE(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const ValuePtr& source = operands.value(1);
    operands.store(0, detail::held_copy(source));
}

void Interpreter::execute_COPY_REF(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    operands.store(0, ValuePtr(operands.value(1)));
}

void Interpreter::execute_COPY_DEEP(CallFrame& frame, const Instruction& instruction)
{
    // A container that holds itself is refused by deep_copy with a RecursionError.
    const Operands operands{*this, frame, instruction};
    operands.store(0, detail::deep_copy(operands.value(1)));
}

} // namespace scr
