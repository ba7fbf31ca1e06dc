// Vectors, matrices and quaternions built from their components, read in order from operand 1.

#include <glm/gtc/quaternion.hpp>

#include "handlers/conventions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// Component i comes from operand i + 1, as operand 0 is the destination. Component is the value
// type the operands are read as, ValueINT for the int vectors and ValueFLOAT for the others, and
// the payload's length sets how many are read.
template <typename V, typename Component>
typename V::payload_type gather(const Operands& operands)
{
    using Payload = typename V::payload_type;
    Payload payload{};
    constexpr glm::length_t length = Payload::length();
    for (glm::length_t i = 0; i < length; ++i)
        payload[i] = operands.read<Component>(static_cast<std::size_t>(i) + 1).value;
    return payload;
}

// All components are read before the store, so an error in one leaves the destination alone. The
// result is a new object, and holders of the old one don't see it change.
template <typename V, typename Component>
void build_vector(Operands operands)
{
    operands.store(0, std::make_shared<V>(gather<V, Component>(operands)));
}

// Column by column: operand 1 + c * rows + r is row r of column c.
template <typename V>
void build_matrix(Operands operands)
{
    typename V::payload_type matrix{};
    constexpr glm::length_t columns = V::payload_type::length();
    constexpr glm::length_t rows = V::payload_type::col_type::length();
    // For a 3x3 matrix, column 1 row 2 is operand 1 + 1 * 3 + 2 = 6, and the last element is
    // operand 9. A 4x4 matrix ends at operand 16.
    for (glm::length_t c = 0; c < columns; ++c)
        for (glm::length_t r = 0; r < rows; ++r)
            matrix[c][r] = operands.read<ValueFLOAT>(static_cast<std::size_t>(1 + c * rows + r)).value;
    operands.store(0, std::make_shared<V>(matrix));
}

} // namespace

void Interpreter::execute_NEW_VEC2I(CallFrame& frame, const Instruction& instruction)
{
    build_vector<ValueVEC2I, ValueINT>({*this, frame, instruction});
}

void Interpreter::execute_NEW_VEC3I(CallFrame& frame, const Instruction& instruction)
{
    build_vector<ValueVEC3I, ValueINT>({*this, frame, instruction});
}

void Interpreter::execute_NEW_VEC2(CallFrame& frame, const Instruction& instruction)
{
    build_vector<ValueVEC2, ValueFLOAT>({*this, frame, instruction});
}

void Interpreter::execute_NEW_VEC3(CallFrame& frame, const Instruction& instruction)
{
    build_vector<ValueVEC3, ValueFLOAT>({*this, frame, instruction});
}

void Interpreter::execute_NEW_VEC4(CallFrame& frame, const Instruction& instruction)
{
    build_vector<ValueVEC4, ValueFLOAT>({*this, frame, instruction});
}

void Interpreter::execute_NEW_MAT3X3(CallFrame& frame, const Instruction& instruction)
{
    build_matrix<ValueMAT3X3>({*this, frame, instruction});
}

void Interpreter::execute_NEW_MAT4X4(CallFrame& frame, const Instruction& instruction)
{
    build_matrix<ValueMAT4X4>({*this, frame, instruction});
}

void Interpreter::execute_NEW_QUAT(CallFrame& frame, const Instruction& instruction)
{
    // The bytecode gives the real part first; the value keeps x, y, z, w.
    const Operands operands{*this, frame, instruction};
    // Separate locals fix the reading order. C++ leaves the order of constructor arguments open,
    // so with several bad operands the error reported could vary.
    const float w = operands.read<ValueFLOAT>(1).value;
    const float x = operands.read<ValueFLOAT>(2).value;
    const float y = operands.read<ValueFLOAT>(3).value;
    const float z = operands.read<ValueFLOAT>(4).value;
    // This constructor takes w first, as the bytecode does; operands 1, 0, 0, 0 give the identity
    // rotation.
    operands.store(0, std::make_shared<ValueQUAT>(glm::quat(w, x, y, z)));
}

} // namespace scr
