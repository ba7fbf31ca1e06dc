// Element reads and writes whose opcode names the container: vector and quaternion components,
// bytes, path names and matrix entries. All of them work in place: a read overwrites the
// destination's own object, a write the container's.

#include <fmt/format.h>

#include "handlers/conventions.hpp"
#include "handlers/elements/check_index.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// One routine per container class, given the component count as the bound of the index.
template <typename Container, typename Element>
void get_component(Operands operands, std::int64_t count)
{
    // Operands are the destination, the container and the index. The index is copied out as a
    // plain number, so with the integer vectors the destination may be the very object that held
    // the index.
    Element& destination = operands.in_place<Element>(0);
    const Container& container = operands.read<Container>(1);
    const std::int32_t index = operands.read<ValueINT>(2).value;
    // The check comes ahead of the write, so a rejected index leaves the destination as it was.
    check_index(index, count);
    destination.value = container.value[static_cast<glm::length_t>(index)];
}

// The mirror of get_component, with the operands as container, index, value. The count must match
// the container class, since it is the only bound applied: with 3, the indexes 0, 1 and 2 pass.
template <typename Container, typename Element>
void set_component(Operands operands, std::int64_t count)
{
    Container& container = operands.in_place<Container>(0);
    const std::int32_t index = operands.read<ValueINT>(1).value;
    // Copied before the container changes, so the write no longer depends on the operand.
    const auto value = operands.read<Element>(2).value;
    check_index(index, count);
    container.value[static_cast<glm::length_t>(index)] = value;
}

// Column first, then the row within it; both are checked before either is used.
template <typename Matrix>
void get_entry(Operands operands)
{
    // In glm, length() of a matrix type is its number of columns. The same number can bound the
    // rows only because the matrices used here, 3x3 and 4x4, are square.
    constexpr std::int64_t size = Matrix::payload_type::length();
    ValueFLOAT& destination = operands.in_place<ValueFLOAT>(0);
    const Matrix& matrix = operands.read<Matrix>(1);
    const std::int32_t column = operands.read<ValueINT>(2).value;
    const std::int32_t row = operands.read<ValueINT>(3).value;
    check_index(column, size);
    check_index(row, size);
    // The first subscript picks a column vector and the second a component of it, so column 2 and
    // row 0 name the top entry of the third column.
    destination.value = matrix.value[column][row];
}

// Operands are the matrix, column, row and value. The order of the two indexes must stay the same
// as in get_entry, or a script would read back a different entry from the one it wrote.
template <typename Matrix>
void set_entry(Operands operands)
{
    constexpr std::int64_t size = Matrix::payload_type::length();
    Matrix& matrix = operands.in_place<Matrix>(0);
    const std::int32_t column = operands.read<ValueINT>(1).value;
    const std::int32_t row = operands.read<ValueINT>(2).value;
    const float value = operands.read<ValueFLOAT>(3).value;
    // The column is tested first, so when both indexes are out of range the column is the one
    // reported, as in get_entry.
    check_index(column, size);
    check_index(row, size);
    matrix.value[column][row] = value;
}

} // namespace

// The second template argument is the class of one component: integer vectors deliver a ValueINT,
// while the float vectors and the quaternion deliver a ValueFLOAT.
void Interpreter::execute_GET_ELEMENT_VEC2I(CallFrame& frame, const Instruction& instruction)
{
    get_component<ValueVEC2I, ValueINT>({*this, frame, instruction}, 2);
}

void Interpreter::execute_GET_ELEMENT_VEC3I(CallFrame& frame, const Instruction& instruction)
{
    get_component<ValueVEC3I, ValueINT>({*this, frame, instruction}, 3);
}

void Interpreter::execute_GET_ELEMENT_VEC2(CallFrame& frame, const Instruction& instruction)
{
    get_component<ValueVEC2, ValueFLOAT>({*this, frame, instruction}, 2);
}

void Interpreter::execute_GET_ELEMENT_VEC3(CallFrame& frame, const Instruction& instruction)
{
    get_component<ValueVEC3, ValueFLOAT>({*this, frame, instruction}, 3);
}

void Interpreter::execute_GET_ELEMENT_VEC4(CallFrame& frame, const Instruction& instruction)
{
    get_component<ValueVEC4, ValueFLOAT>({*this, frame, instruction}, 4);
}

void Interpreter::execute_GET_ELEMENT_QUAT(CallFrame& frame, const Instruction& instruction)
{
    // Stored x, y, z, w: index 3 is the real part.
    get_component<ValueQUAT, ValueFLOAT>({*this, frame, instruction}, 4);
}

void Interpreter::execute_GET_ELEMENT_BYTES(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    ValueINT& destination = operands.in_place<ValueINT>(0);
    const auto& bytes = operands.read<ValueBYTES>(1).value;
    const std::int32_t index = operands.read<ValueINT>(2).value;
    // The length is taken from the value at run time, unlike the vectors' fixed counts. An empty
    // value gives the bound 0, which leaves no valid index.
    check_index(index, static_cast<std::int64_t>(bytes.size()));
    destination.value = bytes[static_cast<std::size_t>(index)];
}

void Interpreter::execute_GET_ELEMENT_PATH(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    ValueSTRING& destination = operands.in_place<ValueSTRING>(0);
    const auto& names = operands.read<ValuePATH>(1).value;
    const std::int32_t index = operands.read<ValueINT>(2).value;
    check_index(index, static_cast<std::int64_t>(names.size()));
    // The source is const, so the name is copied out and the path keeps its own.
    destination.value = names[static_cast<std::size_t>(index)];
}

// No count is passed here: get_entry takes the bound from the matrix type itself.
void Interpreter::execute_GET_ELEMENT_MAT3X3(CallFrame& frame, const Instruction& instruction)
{
    get_entry<ValueMAT3X3>({*this, frame, instruction});
}

void Interpreter::execute_GET_ELEMENT_MAT4X4(CallFrame& frame, const Instruction& instruction)
{
    get_entry<ValueMAT4X4>({*this, frame, instruction});
}

void Interpreter::execute_SET_ELEMENT_VEC2I(CallFrame& frame, const Instruction& instruction)
{
    set_component<ValueVEC2I, ValueINT>({*this, frame, instruction}, 2);
}

void Interpreter::execute_SET_ELEMENT_VEC3I(CallFrame& frame, const Instruction& instruction)
{
    set_component<ValueVEC3I, ValueINT>({*this, frame, instruction}, 3);
}

void Interpreter::execute_SET_ELEMENT_VEC2(CallFrame& frame, const Instruction& instruction)
{
    set_component<ValueVEC2, ValueFLOAT>({*this, frame, instruction}, 2);
}

void Interpreter::execute_SET_ELEMENT_VEC3(CallFrame& frame, const Instruction& instruction)
{
    set_component<ValueVEC3, ValueFLOAT>({*this, frame, instruction}, 3);
}

void Interpreter::execute_SET_ELEMENT_VEC4(CallFrame& frame, const Instruction& instruction)
{
    set_component<ValueVEC4, ValueFLOAT>({*this, frame, instruction}, 4);
}

// Only the addressed component changes. Nothing here normalizes the quaternion afterwards, so
// writing one component can change its length.
void Interpreter::execute_SET_ELEMENT_QUAT(CallFrame& frame, const Instruction& instruction)
{
    set_component<ValueQUAT, ValueFLOAT>({*this, frame, instruction}, 4);
}

void Interpreter::execute_SET_ELEMENT_BYTES(CallFrame& frame, const Instruction& instruction)
{
    // The index is reported before the value.
    const Operands operands{*this, frame, instruction};
    auto& bytes = operands.in_place<ValueBYTES>(0).value;
    const std::int32_t index = operands.read<ValueINT>(1).value;
    const std::int32_t value = operands.read<ValueINT>(2).value;
    check_index(index, static_cast<std::int64_t>(bytes.size()));
    // Tested on the full 32-bit value, because the cast below keeps just the low eight bits: 256
    // would be stored as 0 and -1 as 255.
    if (value < 0 || value > 255)
        throw TypeError(fmt::format("value ({}) must be between 0 and 255 to set byte.", value));
    bytes[static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value);
}

void Interpreter::execute_SET_ELEMENT_PATH(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    auto& names = operands.in_place<ValuePATH>(0).value;
    const std::int32_t index = operands.read<ValueINT>(1).value;
    const std::string& name = operands.read<ValueSTRING>(2).value;
    // A write replaces an existing name and cannot append one: in a path of three names, index 3
    // is already out of range.
    check_index(index, static_cast<std::int64_t>(names.size()));
    // Each entry stands for one name, so text with a separator, such as a/b, is refused before the
    // path is touched. The index has been checked by then and is reported first when both are
    // wrong.
    if (name.find('/') != std::string::npos)
        throw TypeError(fmt::format("value ({}) can't contain / to be set to a path.", name));
    names[static_cast<std::size_t>(index)] = name;
}

void Interpreter::execute_SET_ELEMENT_MAT3X3(CallFrame& frame, const Instruction& instruction)
{
    set_entry<ValueMAT3X3>({*this, frame, instruction});
}

void Interpreter::execute_SET_ELEMENT_MAT4X4(CallFrame& frame, const Instruction& instruction)
{
    set_entry<ValueMAT4X4>({*this, frame, instruction});
}

} // namespace scr
