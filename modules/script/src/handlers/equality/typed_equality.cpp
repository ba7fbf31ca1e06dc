// EQ and NE of two values of the type the opcode names. The comparison is exact: glm's and the
// standard operators compare floats by IEEE equality, so NaN equals nothing and 0.0 equals
// -0.0; item values compare by the item they name.

#include "handlers/conventions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// Both sources are read before the destination is written, so the destination may be one
// of them.
template <typename V, bool Equal>
void compare_payloads(Operands operands)
{
    ValueBOOL& destination = operands.in_place<ValueBOOL>(0);
    const bool same = operands.read<V>(1).value == operands.read<V>(2).value;
    destination.value = same == Equal;
}

} // namespace

#define VORN_TYPED_EQUALITY_(Name, Class)                                                                              \
    void Interpreter::execute_EQ_##Name(CallFrame& frame, const Instruction& instruction)                              \
    {                                                                                                                  \
        compare_payloads<Class, true>({*this, frame, instruction});                                                    \
    }                                                                                                                  \
    void Interpreter::execute_NE_##Name(CallFrame& frame, const Instruction& instruction)                              \
    {                                                                                                                  \
        compare_payloads<Class, false>({*this, frame, instruction});                                                   \
    }

VORN_TYPED_EQUALITY_(BOOL, ValueBOOL)
VORN_TYPED_EQUALITY_(INT, ValueINT)
VORN_TYPED_EQUALITY_(FLOAT, ValueFLOAT)
VORN_TYPED_EQUALITY_(VEC2I, ValueVEC2I)
VORN_TYPED_EQUALITY_(VEC3I, ValueVEC3I)
VORN_TYPED_EQUALITY_(VEC2, ValueVEC2)
VORN_TYPED_EQUALITY_(VEC3, ValueVEC3)
VORN_TYPED_EQUALITY_(VEC4, ValueVEC4)
VORN_TYPED_EQUALITY_(MAT3X3, ValueMAT3X3)
VORN_TYPED_EQUALITY_(MAT4X4, ValueMAT4X4)
VORN_TYPED_EQUALITY_(QUAT, ValueQUAT)
VORN_TYPED_EQUALITY_(STRING, ValueSTRING)
VORN_TYPED_EQUALITY_(BYTES, ValueBYTES)
VORN_TYPED_EQUALITY_(PATH, ValuePATH)
VORN_TYPED_EQUALITY_(ITEM, ValueITEM)

#undef VORN_TYPED_EQUALITY_

} // namespace scr
