// Code 0, JUMP, BRANCH and RET.

#include <utility>

#include "dispatch/dispatch_table.hpp"
#include "script/interpreter.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

// Moves control by changing the frame's block and instruction, or by popping the frame. RET hands
// over its result first and reports whether the run ends, which ret turns into a Flow for the
// dispatch table.
void Interpreter::execute_INVALID(CallFrame&, const Instruction&)
{
    throw InvalidInstructionError("Bytecode contains instruction with unknown opcode");
}

void Interpreter::execute_JUMP(CallFrame& frame, const Instruction& instruction)
{
    INVARIANT(instruction.descriptors.size() >= 1 && instruction.descriptors[0] == Descriptor::BLOCK);
    frame.block = instruction.operands[0];
    frame.instruction = 0;
}

void Interpreter::execute_BRANCH(CallFrame& frame, const Instruction& instruction)
{
    const bool condition = operand<ValueBOOL>(frame, instruction, 0).value;
    INVARIANT(instruction.descriptors.size() >= 3 && instruction.descriptors[1] == Descriptor::BLOCK &&
              instruction.descriptors[2] == Descriptor::BLOCK);
    // Operand 1 is the block taken on false, operand 2 the one taken on true.
    frame.block = instruction.operands[condition ? 2 : 1];
    frame.instruction = 0;
}

bool Interpreter::execute_RET(CallFrame& frame, const Instruction&)
{
    // With no result slot, nothing is handed over. Otherwise params[0] holds the returned value,
    // and the boxed slot is written unless return_to_scalar could store it unboxed.
    if (frame.result) {
        INVARIANT(!frame.params.empty());
        // The slot's former object goes back to the pool when the slot was its only holder.
        if (!frame.scalar_result || !return_to_scalar(frame, frame.params[0]))
            values_.give_back(std::exchange(*frame.result, frame.params[0]));
    }
    // Must be read before pop_frame: with two frames and no native entry this is false and the
    // caller goes on, but after the pop the size would be 1 and the run would stop early.
    const bool ends = frames_.size() == 1 || frame.entered_from_native;
    pop_frame();
    return ends;
}

namespace detail {

namespace {

Flow nothing(Interpreter&, CallFrame&, const Instruction&) { return Flow::next; }

Flow ret(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction)
{
    return interpreter.execute_RET(frame, instruction) ? Flow::stop : Flow::next;
}

} // namespace

void wire_control(DispatchTable& table)
{
    table.set(Opcode::INVALID, step<&Interpreter::execute_INVALID>);
    table.set(Opcode::NOP, nothing);
    table.set(Opcode::JUMP, jump<&Interpreter::execute_JUMP>);
    table.set(Opcode::BRANCH, jump<&Interpreter::execute_BRANCH>);
    table.set(Opcode::RET, ret);
}

} // namespace detail

} // namespace scr
