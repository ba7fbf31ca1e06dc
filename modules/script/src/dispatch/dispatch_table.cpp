/*
 * Builds the opcode table in two steps: the constructor points each entry at unwired, then the
 * families overwrite their own.
 */
#include "dispatch/dispatch_table.hpp"

#include <fmt/format.h>

#include "com/reflection/execution_failure.hpp"

namespace scr::detail {

namespace {

Flow unwired(Interpreter&, CallFrame&, const Instruction& instruction)
{
    throw com::Reflection::InvalidInstructionError(
        fmt::format("Instruction {} is not supported", opcode_name(instruction.opcode)));
}

} // namespace

DispatchTable::DispatchTable() { entries_.fill(&unwired); }

bool DispatchTable::is_wired(Opcode opcode) const noexcept
{
    // The range test comes first, so an opcode beyond the table is reported as unwired instead of
    // indexing past the end.
    return static_cast<std::size_t>(opcode) < entries_.size() && entries_[static_cast<std::size_t>(opcode)] != &unwired;
}

const DispatchTable& dispatch_table()
{
    static const DispatchTable table = [] {
        DispatchTable built;
#define VORN_SCRIPT_FAMILY(family) wire_##family(built);
#include "dispatch/families.def"
#undef VORN_SCRIPT_FAMILY
        return built;
    }();
    return table;
}

} // namespace scr::detail
