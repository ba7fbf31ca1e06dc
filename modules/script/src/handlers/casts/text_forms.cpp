#include "handlers/casts/text_forms.hpp"

#include <charconv>
#include <cmath>

namespace scr::detail {

std::string float_text(float value)
{
    // The sign of a NaN carries no meaning for a script.
    if (std::isnan(value))
        return "nan";
    // Longest shortest-form float: sign, nine digits, point, "e-45".
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

std::string int_text(std::int32_t value)
{
    char buffer[16];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

std::string join_path(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += '/';
        text += names[i];
    }
    return text;
}

} // namespace scr::detail
