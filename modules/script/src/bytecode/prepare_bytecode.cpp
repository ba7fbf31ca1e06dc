/*
 * Readies a Bytecode object for execution, doing the work only once. Each instruction is checked
 * against the constants, statics, locals and blocks it names, and a bad one is marked with a fault
 * instead of being refused here. Each block then gets a closing sentinel, and two flat forms are
 * built from the checked blocks.
 */
#include <algorithm>
#include <limits>

#include "script/flat_code.hpp"
#include "script/instruction.hpp"

namespace scr {

namespace {

// Doubles as a parameter count that marks an instruction as not runnable: faulted instructions and
// sentinels carry it.
constexpr std::uint32_t never = std::numeric_limits<std::uint32_t>::max();

// Whether every operand but parameters names an existing slot or block.
bool operands_in_range(const Instruction& instruction, const Bytecode& bytecode, std::size_t blocks)
{
    const Program* program = bytecode.program.get();
    for (std::size_t i = 0; i < instruction.operands.size(); ++i) {
        const std::size_t index = instruction.operands[i];
        switch (instruction.descriptors[i]) {
        case Descriptor::CONSTANT:
            if (!program || index >= program->constants.size())
                return false;
            break;
        case Descriptor::STATIC:
            if (!program || index >= program->statics.size())
                return false;
            break;
        case Descriptor::LOCAL:
            if (index >= bytecode.locals.size())
                return false;
            break;
        case Descriptor::PARAM:
            break;
        case Descriptor::BLOCK:
            if (index >= blocks)
                return false;
            break;
        default:
            return false;
        }
    }
    return true;
}

// The highest parameter index plus one, or 0 without parameters: operands p0 and p3 need 4. An
// index already at the maximum stays there, since adding one would wrap to 0.
std::uint32_t params_needed(const Instruction& instruction)
{
    std::uint32_t needed = 0;
    for (std::size_t i = 0; i < instruction.operands.size(); ++i)
        if (instruction.descriptors[i] == Descriptor::PARAM)
            needed = std::max(needed, instruction.operands[i] == never ? never : instruction.operands[i] + 1);
    return needed;
}

void check(Instruction& instruction, const Bytecode& bytecode, std::size_t blocks)
{
    instruction.fault = Fault::none;
    // The count comparison must precede operands_in_range, which indexes descriptors by operand
    // position.
    if (static_cast<std::size_t>(instruction.opcode) >= opcode_count)
        instruction.fault = Fault::unknown_code;
    else if (instruction.descriptors.size() != instruction.operands.size() ||
             !operands_in_range(instruction, bytecode, blocks))
        instruction.fault = Fault::slot_out_of_range;
    instruction.required_params = instruction.fault == Fault::none ? params_needed(instruction) : never;
}

Instruction block_end()
{
    Instruction sentinel;
    sentinel.opcode = Opcode::NOP;
    sentinel.fault = Fault::block_end;
    sentinel.required_params = never;
    return sentinel;
}

} // namespace

std::optional<Descriptor> descriptor_from_letter(char letter) noexcept
{
    switch (letter) {
    case 'c':
        return Descriptor::CONSTANT;
    case 's':
        return Descriptor::STATIC;
    case 'l':
        return Descriptor::LOCAL;
    case 'p':
        return Descriptor::PARAM;
    case 'b':
        return Descriptor::BLOCK;
    default:
        return std::nullopt;
    }
}

void prepare_bytecode(Bytecode& bytecode)
{
    if (bytecode.prepared)
        return;
    // Counted before the placeholder block is added, so with empty code even block operand 0 is
    // out of range.
    const std::size_t blocks = bytecode.code.size();
    if (bytecode.code.empty())
        bytecode.code.emplace_back();
    bytecode.required_params = 0;
    for (Block& block : bytecode.code) {
        for (Instruction& instruction : block) {
            check(instruction, bytecode, blocks);
            // Faulted instructions hold the maximum value and would swamp the total.
            if (instruction.fault == Fault::none)
                bytecode.required_params = std::max(bytecode.required_params, instruction.required_params);
        }
        // Appended after the loop, because check would clear the sentinel's fault and growing the
        // block would invalidate the iteration.
        block.push_back(block_end());
    }
    bytecode.flat = flatten(bytecode, false);
    bytecode.flat_called = flatten(bytecode, true);
    bytecode.prepared = true;
}

} // namespace scr
