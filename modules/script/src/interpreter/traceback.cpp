// Tracebacks: the error line, then one line per call that led to it, written to the script log.
// Reporting is total: it reads operands defensively, so a malformed call instruction or a frame
// without a current instruction gets a placeholder instead of a second failure.

#include <fmt/format.h>

#include "com/context_item.hpp"
#include "script/interpreter.hpp"
#include "script/logger.hpp"
#include "script/module.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

constexpr std::string_view placeholder = "?";

// The instruction the frame stands at, or null when it stands past its code.
const Instruction* current_instruction(const CallFrame& frame)
{
    if (!frame.bytecode || frame.block >= frame.bytecode->code.size())
        return nullptr;
    const Block& block = frame.bytecode->code[frame.block];
    if (frame.instruction >= block.size() || block[frame.instruction].fault == Fault::block_end)
        return nullptr;
    return &block[frame.instruction];
}

// Operand i's value without any check failing; null when it names nothing.
const ValuePtr* operand_or_null(const CallFrame& frame, const Instruction& instruction, std::size_t i)
{
    if (i >= instruction.operands.size() || i >= instruction.descriptors.size())
        return nullptr;
    const auto descriptor = static_cast<std::size_t>(instruction.descriptors[i]);
    if (descriptor > static_cast<std::size_t>(Descriptor::PARAM))
        return nullptr;
    const SlotRange& slots = frame.slots[descriptor];
    const std::size_t index = instruction.operands[i];
    return index < slots.size() ? &slots[index] : nullptr;
}

std::string position_text(const Instruction* instruction)
{
    if (!instruction)
        return fmt::format("({}, {})", placeholder, placeholder);
    return fmt::format("({}, {})", instruction->position.line, instruction->position.column);
}

std::string function_name(const CallFrame& frame, const Instruction& instruction, std::size_t i)
{
    const ValuePtr* name = operand_or_null(frame, instruction, i);
    const auto* text = name ? value_cast<ValueSTRING>(*name) : nullptr;
    return text ? text->value : std::string(placeholder);
}

std::string target_text(const CallFrame& frame, const Instruction& instruction)
{
    const ValuePtr* target = operand_or_null(frame, instruction, 0);
    if (!target || !*target)
        return "none";
    if (const auto* item = value_cast<ValueITEM>(*target))
        return item->item() ? item->item()->name() : "null";
    return com::type_name((*target)->type());
}

// The call line of a frame standing at a call instruction, or "" for any other instruction.
std::string call_line(const CallFrame& frame, const Instruction* instruction)
{
    if (!instruction)
        return {};
    switch (instruction->opcode) {
    case Opcode::CALL_LOCAL:
        return fmt::format("{}: {}()", position_text(instruction), function_name(frame, *instruction, 0));
    case Opcode::CALL:
    case Opcode::CALL_ANY:
        return fmt::format("{}: {}.{}()", position_text(instruction), target_text(frame, *instruction),
                           function_name(frame, *instruction, 1));
    default:
        return {};
    }
}

// The error's own line, first in the traceback, at the instruction that failed (null: none).
void add_error_line(ExecutionFailure& error, const Instruction* instruction)
{
    if (error.traceback.empty())
        error.add_traceback_line(
            fmt::format("{}: {}: {}", position_text(instruction), error.error_type(), error.what()));
}

} // namespace

void Interpreter::report_error(ExecutionFailure& error) noexcept
{
    while (!frames_.empty()) {
        const CallFrame& frame = frames_.back();
        try {
            const Instruction* instruction = current_instruction(frame);
            add_error_line(error, instruction);
            std::string line = call_line(frame, instruction);
            if (!line.empty())
                error.add_traceback_line(std::move(line));
        } catch (...) {
            // Out of memory while formatting: the frame is unwound all the same.
        }
        const bool last = frame.entered_from_native;
        pop_frame();
        if (last)
            break;
    }
    log_traceback(error);
}

void Interpreter::report_refused_entry(ExecutionFailure& error) noexcept
{
    try {
        add_error_line(error, nullptr);
    } catch (...) {
        // Out of memory while formatting: the error is kept without its line.
    }
    log_traceback(error);
}

void Interpreter::log_traceback(const ExecutionFailure& error) noexcept
{
    try {
        last_traceback_ = error.traceback;
        Logger* logger = get_logger();
        const std::size_t count = std::min(error.traceback.size(), Logger::max_lines);
        for (std::size_t i = 0; logger && i < count; ++i)
            logger->add_message(i == 0 ? error.traceback[i] : "--" + error.traceback[i]);
    } catch (...) {
        // A traceback that can't be kept is dropped; the activation has ended either way.
    }
}

} // namespace scr
