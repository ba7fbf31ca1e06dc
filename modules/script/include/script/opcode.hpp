#pragma once
// Instruction codes of script bytecode. The bytecode text names an opcode by its upper-case
// string; the interpreter works on the 16-bit code only.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/detail/opcode_list.hpp"

namespace scr {

enum class Opcode : std::uint16_t {
#define VORN_SCRIPT_OPCODE_ENUM_(id, text) id,
    VORN_SCRIPT_OPCODES(VORN_SCRIPT_OPCODE_ENUM_)
#undef VORN_SCRIPT_OPCODE_ENUM_
};

/// Number of codes; every code below it has a name.
inline constexpr std::size_t opcode_count = static_cast<std::size_t>(Opcode::RET) + 1;

/// The code of a name, or INVALID ("__INVALID__") when the name is not in the table.
/// The match is exact: letter case counts and nothing is trimmed.
Opcode opcode_from_string(std::string_view name);

/// The name of a code as the bytecode text writes it; "__INVALID__" for codes past the table.
std::string_view opcode_name(Opcode opcode);

} // namespace scr
