// The static text's line markup. The matcher is written out by hand instead of handing the
// pattern to std::regex, whose matcher recurses once per character and so runs out of stack on
// long lines (the log shows whatever scripts print). It takes the same leftmost match as the
// pattern (\c[r,g,b])?(b|i|u)?{text} | \(b|i|u){text}, where text holds no brace.

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "gfx/ui/text/static_text.hpp"

namespace gfx {

namespace {

using Segment = StaticText::Segment;
constexpr std::size_t npos = std::string_view::npos;

bool is_style_letter(char ch) { return ch == 'b' || ch == 'i' || ch == 'u'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

struct Match {
    std::size_t end = 0;
    bool coloured = false;
    std::string_view numbers[3];
    char style = 0;
    std::string_view text;
};

// "{", then anything but braces, then "}": the position after it, or npos.
std::size_t braced(std::string_view line, std::size_t at, std::string_view& text)
{
    if (at >= line.size() || line[at] != '{')
        return npos;
    const std::size_t close = line.find_first_of("{}", at + 1);
    if (close == npos || line[close] != '}')
        return npos;
    text = line.substr(at + 1, close - at - 1);
    return close + 1;
}

std::size_t number(std::string_view line, std::size_t at, std::string_view& digits)
{
    std::size_t end = at;
    while (end < line.size() && is_digit(line[end]))
        ++end;
    if (end == at)
        return npos;
    digits = line.substr(at, end - at);
    return end;
}

// A backslash, "c[", three numbers separated by commas and "]".
std::size_t colour_prefix(std::string_view line, std::size_t at, Match& match)
{
    if (line.substr(at, 3) != "\\c[")
        return npos;
    std::size_t pos = at + 3;
    for (int i = 0; i < 3; ++i) {
        pos = number(line, pos, match.numbers[i]);
        if (pos == npos || pos >= line.size() || line[pos] != (i < 2 ? ',' : ']'))
            return npos;
        ++pos;
    }
    return pos;
}

// An optional style letter and the braced text.
bool styled_text(std::string_view line, std::size_t at, Match& match)
{
    if (at < line.size() && is_style_letter(line[at])) {
        const std::size_t end = braced(line, at + 1, match.text);
        if (end != npos) {
            match.style = line[at];
            match.end = end;
            return true;
        }
    }
    const std::size_t end = braced(line, at, match.text);
    if (end == npos)
        return false;
    match.style = 0;
    match.end = end;
    return true;
}

bool match_at(std::string_view line, std::size_t at, Match& match)
{
    const std::size_t after_colour = colour_prefix(line, at, match);
    if (after_colour != npos && styled_text(line, after_colour, match)) {
        match.coloured = true;
        return true;
    }
    match.coloured = false;
    if (styled_text(line, at, match))
        return true;
    if (line[at] == '\\' && at + 1 < line.size() && is_style_letter(line[at + 1])) {
        const std::size_t end = braced(line, at + 2, match.text);
        if (end != npos) {
            match.style = line[at + 1];
            match.end = end;
            return true;
        }
    }
    return false;
}

// The leftmost match from `from` on; npos when there is none.
std::size_t search(std::string_view line, std::size_t from, Match& match)
{
    for (std::size_t at = line.find_first_of("\\biu{", from); at != npos; at = line.find_first_of("\\biu{", at + 1))
        if (match_at(line, at, match))
            return at;
    return npos;
}

// Base 10; a number beyond the 32-bit range saturates instead of throwing.
float colour_component(std::string_view digits)
{
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        value = std::numeric_limits<std::int32_t>::max();
    return static_cast<float>(value);
}

Segment plain(std::string_view text) { return Segment{std::string(text), glm::vec3(255.0f), StaticText::REGULAR}; }

Segment from_match(const Match& match)
{
    Segment segment = plain(match.text);
    if (match.coloured)
        segment.colour = glm::vec3(colour_component(match.numbers[0]), colour_component(match.numbers[1]),
                                   colour_component(match.numbers[2]));
    if (match.style == 'b')
        segment.style = StaticText::BOLD;
    else if (match.style != 0)
        segment.style = StaticText::ITALIC;
    return segment;
}

} // namespace

std::vector<StaticText::Segment> StaticText::parse_markup(std::string_view line)
{
    std::vector<Segment> result;
    if (line.empty())
        return result;
    if (line.find('\\') == npos) {
        result.push_back(plain(line));
        return result;
    }
    std::size_t pos = 0;
    while (pos < line.size()) {
        Match match;
        const std::size_t at = search(line, pos, match);
        if (at == npos) {
            result.push_back(plain(line.substr(pos)));
            break;
        }
        if (at > pos)
            result.push_back(plain(line.substr(pos, at - pos)));
        result.push_back(from_match(match));
        pos = match.end;
    }
    return result;
}

} // namespace gfx
