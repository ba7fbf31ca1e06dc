// The failure side of the operand check: the messages name the opcode, the operand and the
// types found, so a script author can tell which instruction and value went wrong.

#include <fmt/format.h>

#include "script/interpreter.hpp"

namespace scr {

using namespace com::Reflection;

void Interpreter::operand_failure(const CallFrame& frame, const Instruction& instruction, std::size_t i, Type expected,
                                  Access access) const
{
    const std::string_view opcode = opcode_name(instruction.opcode);
    // A constant destination is the bytecode's fault whatever the constant holds.
    if (access == Access::write && descriptor_of(instruction, i) == Descriptor::CONSTANT)
        throw InvalidInstructionError(fmt::format("{}: operand {} is a constant and can't be written.", opcode, i));
    const ValuePtr& value = get_operand_value(frame, instruction, i);
    if (!value)
        throw NullError(fmt::format("{}: operand {} is none.", opcode, i));
    if (expected != Type::ANY && value->type() != expected)
        throw TypeError(fmt::format("{}: operand {} is {} but {} was expected.", opcode, i,
                                    com::type_name(value->type()), com::type_name(expected)));
    // The check passes after all: nothing to report.
    throw InvalidInstructionError(fmt::format("{}: operand {} was refused without cause.", opcode, i));
}

} // namespace scr
