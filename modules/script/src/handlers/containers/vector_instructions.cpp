// Unit vectors, lengths, conjugates and inverses of the types the opcode names. Each result
// is computed whole before it is written, so operand 0 and operand 1 may be one slot.

#include "handlers/containers/vector_math.hpp"
#include "handlers/conventions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

template <typename To, typename From, typename Compute> void compute_into(Operands operands, Compute compute)
{
    To& destination = operands.in_place<To>(0);
    const auto result = compute(operands.read<From>(1).value);
    destination.value = result;
}

template <typename V> void normalized(Operands operands)
{
    compute_into<V, V>(operands, [](const auto& v) { return glm::normalize(v); });
}

template <typename V> void magnitude(Operands operands)
{
    compute_into<ValueFLOAT, V>(operands, [](const auto& v) { return glm::length(v); });
}

template <typename V> void inversed(Operands operands)
{
    compute_into<V, V>(operands, [](const auto& m) { return detail::checked_inverse(m); });
}

}  // namespace

void Interpreter::execute_NORMALIZED_VEC2(CallFrame& frame, const Instruction& instruction)
{
    normalized<ValueVEC2>({*this, frame, instruction});
}

void Interpreter::execute_NORMALIZED_VEC3(CallFrame& frame, const Instruction& instruction)
{
    normalized<ValueVEC3>({*this, frame, instruction});
}

void Interpreter::execute_NORMALIZED_VEC4(CallFrame& frame, const Instruction& instruction)
{
    normalized<ValueVEC4>({*this, frame, instruction});
}

void Interpreter::execute_NORMALIZED_QUAT(CallFrame& frame, const Instruction& instruction)
{
    normalized<ValueQUAT>({*this, frame, instruction});
}

void Interpreter::execute_MAGNITUDE_VEC2(CallFrame& frame, const Instruction& instruction)
{
    magnitude<ValueVEC2>({*this, frame, instruction});
}

void Interpreter::execute_MAGNITUDE_VEC3(CallFrame& frame, const Instruction& instruction)
{
    magnitude<ValueVEC3>({*this, frame, instruction});
}

void Interpreter::execute_MAGNITUDE_VEC4(CallFrame& frame, const Instruction& instruction)
{
    magnitude<ValueVEC4>({*this, frame, instruction});
}

void Interpreter::execute_MAGNITUDE_QUAT(CallFrame& frame, const Instruction& instruction)
{
    magnitude<ValueQUAT>({*this, frame, instruction});
}

void Interpreter::execute_CONJUGATE(CallFrame& frame, const Instruction& instruction)
{
    compute_into<ValueQUAT, ValueQUAT>({*this, frame, instruction}, [](const glm::quat& q) { return glm::conjugate(q); });
}

void Interpreter::execute_INVERSED_MAT3X3(CallFrame& frame, const Instruction& instruction)
{
    inversed<ValueMAT3X3>({*this, frame, instruction});
}

void Interpreter::execute_INVERSED_MAT4X4(CallFrame& frame, const Instruction& instruction)
{
    inversed<ValueMAT4X4>({*this, frame, instruction});
}

}  // namespace scr
