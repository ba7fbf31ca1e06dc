#pragma once
// The table from opcode to handler. Each family of handlers fills its own entries in a wiring
// function of its own files; families.def lists the families, so wiring a new one is one line.
//
//   void wire_arithmetic(DispatchTable& table)
//   {
//       table.set(Opcode::ADD_INT, step<&Interpreter::execute_ADD_INT>);
//   }
//
// Entries that no family fills end the activation with an InvalidInstructionError naming the
// opcode.

#include <array>
#include <cstdint>
#include <type_traits>

#include "script/call_frame.hpp"
#include "script/instruction.hpp"
#include "script/interpreter.hpp"
#include "script/opcode.hpp"

namespace scr::detail {

/// What the loop does after a handler returns.
enum class Flow : std::uint8_t {
    /// Move the back frame to its next instruction.
    next,
    /// The handler set the position itself (a jump, or a frame pushed).
    changed,
    /// The activation ended.
    stop,
};

using Handler = Flow (*)(Interpreter&, CallFrame&, const Instruction&);

/// A handler that falls through to the next instruction. Members returning bool (CALL and
/// CALL_ANY) count as a frame change when they return true.
template <auto Member>
Flow step(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction)
{
    if constexpr (std::is_same_v<decltype((interpreter.*Member)(frame, instruction)), bool>) {
        return (interpreter.*Member)(frame, instruction) ? Flow::changed : Flow::next;
    } else {
        (interpreter.*Member)(frame, instruction);
        return Flow::next;
    }
}

/// A handler that always sets the position itself (JUMP, BRANCH, CALL_LOCAL).
template <auto Member>
Flow jump(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction)
{
    (interpreter.*Member)(frame, instruction);
    return Flow::changed;
}

class DispatchTable {
public:
    DispatchTable();

    void set(Opcode opcode, Handler handler) noexcept { entries_[static_cast<std::size_t>(opcode)] = handler; }
    Handler operator[](Opcode opcode) const noexcept { return entries_[static_cast<std::size_t>(opcode)]; }
    bool is_wired(Opcode opcode) const noexcept;

private:
    std::array<Handler, opcode_count> entries_;
};

/// The table, built once at first use from every family.
const DispatchTable& dispatch_table();

#define VORN_SCRIPT_FAMILY(family) void wire_##family(DispatchTable& table);
#include "dispatch/families.def"
#undef VORN_SCRIPT_FAMILY

} // namespace scr::detail
