/*
 * Builds the text a failed check throws, including a readable name for the place it failed. The
 * closure's type is demangled, a leading return type is dropped, the rest is cut into scopes, each
 * scope is rewritten, and the pieces are joined again. The scanners that do the cutting step over
 * operator tokens whole, because the brackets in a name such as "operator<" would upset their
 * depth counts. Nothing is kept between calls, and every function is inline so that many
 * translation units can include the definitions.
 */
#pragma once
// Inline implementation of utils/assumptions.hpp; header-only so that every module, com included,
// can check without linking the utils library.

#include <cxxabi.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

inline assumption_failure::~assumption_failure() = default;
inline invariant_failure::~invariant_failure() = default;
inline under_construction::~under_construction() = default;

namespace utils {

// Both C strings must be non-null, since they are streamed as they are.
inline std::string format_assertion_message(const char* file, int line, const char* function,
                                            const std::string& message)
{
    std::ostringstream text;
    text << file << "[" << line << "]{" << function << "} : " << message;
    return text.str();
}

namespace detail {
namespace checks {

inline constexpr std::string_view anonymous_namespace = "(anonymous namespace)";

inline bool is_identifier_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of the operator token starting at `pos` ("operator<<", "operator()", ...), or 0.
inline std::size_t operator_token_length(std::string_view text, std::size_t pos)
{
    constexpr std::string_view keyword = "operator";
    if (text.substr(pos, keyword.size()) != keyword)
        return 0;
    // A keyword glued to a preceding identifier character, as in "myoperator", is part of a longer
    // name.
    if (pos > 0 && is_identifier_char(text[pos - 1]))
        return 0;
    std::size_t end = pos + keyword.size();
    if (end < text.size() && is_identifier_char(text[end]))
        return 0; // an identifier that merely starts with "operator"
    // The first match wins, so a longer symbol must stand before its own prefixes: "<<=" before
    // "<<" before "<", and " new[]" before " new".
    static constexpr std::array<std::string_view, 42> symbols = {
        "()", "[]", "<=>", "<<=", ">>=", "->*", "<<", ">>", "->", "++", "--", "==",     "!=",        "<=",
        ">=", "&&", "||",  "+=",  "-=",  "*=",  "/=", "%=", "&=", "|=", "^=", "+",      "-",         "*",
        "/",  "%",  "^",   "&",   "|",   "~",   "!",  "=",  "<",  ">",  ",",  " new[]", " delete[]", " new"};
    for (std::string_view symbol : symbols)
        if (text.substr(end, symbol.size()) == symbol)
            return keyword.size() + symbol.size();
    if (text.substr(end, 7) == " delete")
        return keyword.size() + 7;
    // Conversion operator: "operator int", up to the parameter list.
    std::size_t paren = text.find('(', end);
    // Taking the whole target type keeps the "::" in "operator std::string" from looking like a
    // scope break. Without a "(" the token runs to the end of the text.
    return (paren == std::string_view::npos ? text.size() : paren) - pos;
}

// Splits at "::" outside any bracket, keeping operator tokens and "(anonymous namespace)" whole.
inline std::vector<std::string> split_scopes(std::string_view text)
{
    std::vector<std::string> parts;
    std::string current;
    // Open brackets of any kind. "osi::finish(std::string)::{lambda()#1}" splits into "osi",
    // "finish(std::string)" and "{lambda()#1}", as the "::" in the parameter is met at depth 1.
    int depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, anonymous_namespace.size()) == anonymous_namespace) {
            current += anonymous_namespace;
            i += anonymous_namespace.size();
            continue;
        }
        if (std::size_t op = operator_token_length(text, i)) {
            current += text.substr(i, op);
            i += op;
            continue;
        }
        char c = text[i];
        if (c == '(' || c == '<' || c == '{' || c == '[')
            ++depth;
        else if (c == ')' || c == '>' || c == '}' || c == ']')
            --depth;
        if (depth == 0 && text.substr(i, 2) == "::") {
            parts.push_back(current);
            current.clear();
            i += 2;
            continue;
        }
        current += c;
        ++i;
    }
    // The last scope has no "::" after it, so it is added here; empty text therefore gives one
    // empty part.
    parts.push_back(current);
    return parts;
}

// Position of the parameter list of a scope part, skipping operator tokens; npos if none.
inline std::size_t parameter_list_start(std::string_view part)
{
    // Parentheses inside template arguments, as in "f<void (int)>(int)", do not start the
    // parameter list.
    int angle = 0;
    for (std::size_t i = 0; i < part.size();) {
        if (std::size_t op = operator_token_length(part, i)) {
            i += op;
            continue;
        }
        char c = part[i];
        if (c == '<')
            ++angle;
        else if (c == '>')
            --angle;
        else if (c == '(' && angle == 0)
            return i;
        ++i;
    }
    return std::string_view::npos;
}

inline std::string strip_template_arguments(std::string_view name)
{
    std::size_t angle = name.find('<');
    return std::string(name.substr(0, angle));
}

inline std::string normalise_part(std::string part, const std::string& enclosing_class)
{
    // Must come before the parameter list is cut, which would reduce "{lambda()#1}" to "{lambda".
    if (part.starts_with("{lambda")) {
        // The last '#' is the closure's own, since a parameter may itself be a lambda type. In
        // "{lambda()#12}" it is at 9 of 13 characters, so 13 - 9 - 2 = 2 digits are taken, without
        // the closing brace.
        std::size_t hash = part.rfind('#');
        std::string number = hash == std::string::npos ? "1" : part.substr(hash + 1, part.size() - hash - 2);
        return "<lambda_" + number + ">";
    }
    // Also ahead of the cut, because this text starts with "(" and would be erased entirely.
    if (part == anonymous_namespace)
        return "`anonymous namespace'";
    // Cuts to the end of the part, so a trailing " const" goes too.
    if (std::size_t params = parameter_list_start(part); params != std::string::npos)
        part.erase(params);
    if (part.starts_with("operator") && part.size() > 8 && !is_identifier_char(part[8])) {
        std::string symbol = part.substr(8);
        if (!symbol.empty() && symbol.front() == ' ')
            symbol.erase(0, 1);
        return symbol;
    }
    if (part.starts_with("~"))
        return "{dtor}";
    // Template arguments are ignored on both sides, so "Box" inside "Box<int>" counts as a
    // constructor.
    if (!enclosing_class.empty() && strip_template_arguments(part) == strip_template_arguments(enclosing_class))
        return "{ctor}";
    return part;
}

// Drops a leading return type ("void ", "std::vector<int> ") that g++ prints for templates.
inline std::string_view drop_return_type(std::string_view text)
{
    std::size_t params = std::string_view::npos;
    int depth = 0;
    std::size_t last_space = std::string_view::npos;
    for (std::size_t i = 0; i < text.size();) {
        // Stepped over whole: its "(" would otherwise end the scan as a parameter list.
        if (text.substr(i, anonymous_namespace.size()) == anonymous_namespace) {
            i += anonymous_namespace.size();
            continue;
        }
        if (std::size_t op = operator_token_length(text, i)) {
            i += op;
            continue;
        }
        char c = text[i];
        // Only spaces before the first parameter list can end a return type; later ones, as in
        // "f() const", are never reached.
        if (c == '(' && depth == 0) {
            params = i;
            break;
        }
        if (c == '<' || c == '{' || c == '[' || c == '(')
            ++depth;
        else if (c == '>' || c == '}' || c == ']' || c == ')')
            --depth;
        else if (c == ' ' && depth == 0)
            last_space = i;
        ++i;
    }
    // Without a parameter list or an outer space there is nothing to drop.
    if (params == std::string_view::npos || last_space == std::string_view::npos)
        return text;
    return text.substr(last_space + 1);
}

} // namespace checks

// "osi::Window::Window(int)::{lambda()#1}" becomes "osi::Window::{ctor}::<lambda_1>::operator ()".
// The call operator is appended because the name of a closure type does not include it.
inline std::string check_site_name_from_demangled(const std::string& demangled)
{
    using namespace checks;
    std::vector<std::string> parts = split_scopes(drop_return_type(demangled));
    std::string result;
    std::string previous;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string part = normalise_part(parts[i], previous);
        // Keeps the part as it was before rewriting, since the constructor test compares class
        // names.
        previous = parts[i];
        if (!result.empty())
            result += "::";
        result += part;
    }
    return result + "::operator ()";
}

inline std::string check_site_name(const std::type_info& closure)
{
    int status = 0;
    // The demangler returns a malloc buffer, so it must be released with free, not delete.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(closure.name(), nullptr, nullptr, &status), &std::free);
    // If demangling fails, the mangled name is used, so the check still reports a site.
    if (status != 0 || !demangled)
        return std::string(closure.name()) + "::operator ()";
    return check_site_name_from_demangled(demangled.get());
}

} // namespace detail
} // namespace utils
