/*
 * Translates between opcodes and their textual names. Both directions come from one macro list:
 * its order fills the names array, and a hash table built from that array on first use answers the
 * reverse lookup.
 */
#include "script/opcode.hpp"

#include <array>
#include <string>
#include <unordered_map>

namespace scr {

namespace {

constexpr std::array<std::string_view, opcode_count> names = {
#define VORN_SCRIPT_OPCODE_NAME_(id, text) text,
    VORN_SCRIPT_OPCODES(VORN_SCRIPT_OPCODE_NAME_)
#undef VORN_SCRIPT_OPCODE_NAME_
};

// Built once: nothing can observe a table rebuilt per lookup, and loading stays linear.
const std::unordered_map<std::string_view, Opcode>& codes_by_name()
{
    static const std::unordered_map<std::string_view, Opcode> codes = [] {
        std::unordered_map<std::string_view, Opcode> built;
        built.reserve(names.size());
        // A name's position in the array is taken as the opcode's value, so the list order and the
        // enum's numbering must agree.
        for (std::size_t code = 0; code < names.size(); ++code)
            built.emplace(names[code], static_cast<Opcode>(code));
        return built;
    }();
    return codes;
}

} // namespace

Opcode opcode_from_string(std::string_view name)
{
    const auto& codes = codes_by_name();
    const auto found = codes.find(name);
    return found == codes.end() ? Opcode::INVALID : found->second;
}

std::string_view opcode_name(Opcode opcode)
{
    const auto code = static_cast<std::size_t>(opcode);
    // A value past the end of the table gets the first name instead of reading out of bounds.
    return code < names.size() ? names[code] : names[0];
}

} // namespace scr
