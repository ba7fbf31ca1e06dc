// Unit vectors, lengths, conjugates and inverses of the types the opcode names, in place.

#include "handlers/containers/unary_in_place.hpp"
#include "handlers/containers/vector_math.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// Source and destination share the type V, so a VEC3 result needs a VEC3 already in operand 0.
template <typename V>
void normalized(Operands operands)
{
    // Divides by the length, so (3, 4) becomes (0.6, 0.8). The payload type picks the glm
    // overload, which lets quaternions use the same lambda.
    detail::compute_in_place<V, V>(operands, [](const auto& v) { return glm::normalize(v); });
}

// V describes operand 1 only; operand 0 must already hold a FLOAT, whatever is measured.
template <typename V>
void magnitude(Operands operands)
{
    // The square root of the summed squares: (3, 4) gives 5. A quaternion counts all four
    // components, so a pure rotation gives 1.
    detail::compute_in_place<ValueFLOAT, V>(operands, [](const auto& v) { return glm::length(v); });
}

template <typename V>
void inversed(Operands operands)
{
    // A MathError leaves the destination as it was, because compute_in_place assigns only after
    // this returns. The determinant's size decides: a 3x3 diagonal of 0.001 has about 1e-9 and is
    // refused.
    detail::compute_in_place<V, V>(operands, [](const auto& m) { return detail::checked_inverse(m); });
}

} // namespace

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

// Negates x, y and z and keeps w. For a unit quaternion this equals the inverse, without a
// division.
void Interpreter::execute_CONJUGATE(CallFrame& frame, const Instruction& instruction)
{
    detail::compute_in_place<ValueQUAT, ValueQUAT>({*this, frame, instruction},
                                                   [](const glm::quat& q) { return glm::conjugate(q); });
}

void Interpreter::execute_INVERSED_MAT3X3(CallFrame& frame, const Instruction& instruction)
{
    inversed<ValueMAT3X3>({*this, frame, instruction});
}

void Interpreter::execute_INVERSED_MAT4X4(CallFrame& frame, const Instruction& instruction)
{
    inversed<ValueMAT4X4>({*this, frame, instruction});
}

} // namespace scr
