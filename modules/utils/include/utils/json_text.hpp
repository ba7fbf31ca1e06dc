#pragma once
// Scans of JSON text before it is parsed: a parser that recurses per level must not be handed
// text nested deep enough to exhaust the stack, so the depth is bounded on the raw characters.

#include <cstddef>
#include <string_view>

namespace utils {

/// Calls `visit` with every character of the text outside its strings.
template <typename Visit>
void for_each_outside_strings(std::string_view text, Visit visit)
{
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else
            visit(c);
    }
}

/// Whether arrays and objects nest deeper than `limit` anywhere in the text, strings skipped.
/// For well-formed text this compares the document's depth; malformed text is left to the parser.
inline bool json_nests_deeper_than(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool deeper = false;
    for_each_outside_strings(text, [&](char c) {
        if (c == '[' || c == '{')
            deeper = deeper || ++depth > limit;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    });
    return deeper;
}

} // namespace utils
