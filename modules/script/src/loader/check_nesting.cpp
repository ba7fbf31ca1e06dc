#include <fmt/format.h>

#include "script/bytecode_loader.hpp"

namespace scr {

namespace {

// Calls `visit` with every character of the text outside its strings.
template <typename Visit> void for_each_outside_strings(const std::string& text, Visit visit)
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

}  // namespace

void check_nesting(const std::string& text, std::size_t limit)
{
    std::size_t depth = 0;
    for_each_outside_strings(text, [&](char c) {
        if (c == '[' || c == '{') {
            if (++depth > limit)
                throw BytecodeLoaderException(fmt::format("Bytecode nests arrays and objects deeper than {} levels", limit));
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    });
}

std::uint64_t count_text_values(const std::string& text)
{
    std::uint64_t values = 0;
    for_each_outside_strings(text, [&](char c) {
        if (c == '[' || c == '{' || c == ',' || c == ':')
            ++values;
    });
    return values;
}

std::uint64_t estimate_loaded_bytes(const std::string& text)
{
    // Each value becomes a node of the reader's tree, then an object of ours; the text itself
    // is copied into the reader's stream and its strings into the tree and into our values.
    constexpr std::uint64_t bytes_per_value = 192;
    constexpr std::uint64_t copies_of_text = 3;
    return copies_of_text * text.size() + count_text_values(text) * bytes_per_value;
}

}  // namespace scr
