#include <fmt/format.h>

#include "script/bytecode_loader.hpp"
#include "utils/json_text.hpp"

namespace scr {

void check_nesting(const std::string& text, std::size_t limit)
{
    if (utils::json_nests_deeper_than(text, limit))
        throw BytecodeLoaderException(fmt::format("Bytecode nests arrays and objects deeper than {} levels", limit));
}

std::uint64_t count_text_values(const std::string& text)
{
    std::uint64_t values = 0;
    utils::for_each_outside_strings(text, [&](char c) {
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

} // namespace scr
