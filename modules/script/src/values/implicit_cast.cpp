// The language's one table of implicit conversions.

#include <fmt/format.h>

#include "script/float_to_int.hpp"
#include "script/interpreter.hpp"
#include "script/make_value.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

// The names of a path written as text: split at every '/', empty names kept; "" has none.
std::vector<std::string> split_path(const std::string& text)
{
    // "a//b" gives "a", "" and "b", and "a/" gives "a" and "": the text after the last slash is a
    // name even when it is empty.
    std::vector<std::string> names;
    // Without this return the loop would make one empty name out of "".
    if (text.empty())
        return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = text.find('/', start);
        names.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return names;
        start = slash + 1;
    }
}

using Converter = ValuePtr (*)(const Value&);

// Packs two types into one switch key, unique as long as each Type value fits in 8 bits. Being
// constexpr, it can serve as a case label, and a pair listed twice would not compile.
constexpr unsigned pair(Type from, Type to) { return static_cast<unsigned>(from) << 8 | static_cast<unsigned>(to); }

// The cast is unchecked: the value must really be a From, which the first half of the case label
// ensures in the table below.
template <typename From>
const typename From::payload_type& payload(const Value& value)
{
    return static_cast<const From&>(value).value;
}

// The conversion of a pair of different types, or null when the pair is not in the table.
Converter converter(Type from, Type to)
{
    // The lambdas capture nothing, so they convert to plain function pointers. Conversions are
    // single steps and never chained: ITEM goes to BOOL but not on to another type. Equal types
    // give null too, so callers test for equality first.
    switch (pair(from, to)) {
    case pair(Type::INT, Type::BOOL):
        return [](const Value& v) { return make_bool_value(payload<ValueINT>(v)); };
    case pair(Type::FLOAT, Type::BOOL):
        return [](const Value& v) { return make_bool_value(payload<ValueFLOAT>(v)); };
    case pair(Type::ITEM, Type::BOOL):
        return [](const Value& v) { return make_bool_value(static_cast<const ValueITEM&>(v).item()); };
    case pair(Type::FLOAT, Type::INT):
        return [](const Value& v) { return make_value(truncate_to_int64(payload<ValueFLOAT>(v))); };
    case pair(Type::INT, Type::FLOAT):
        // A float holds 24 significant bits, so large integers may be rounded: 16777217 becomes
        // 16777216.
        return [](const Value& v) { return make_value(static_cast<float>(payload<ValueINT>(v))); };
    case pair(Type::STRING, Type::PATH):
        // The return type is spelled out because make_shared gives a pointer to ValuePATH, while a
        // Converter has to return ValuePtr.
        return
            [](const Value& v) -> ValuePtr { return std::make_shared<ValuePATH>(split_path(payload<ValueSTRING>(v))); };
    case pair(Type::VEC2I, Type::VEC2):
        return [](const Value& v) { return make_float_vector(payload<ValueVEC2I>(v)); };
    case pair(Type::VEC3I, Type::VEC3):
        return [](const Value& v) { return make_float_vector(payload<ValueVEC3I>(v)); };
    case pair(Type::VEC2, Type::VEC2I):
        return [](const Value& v) { return make_int_vector(payload<ValueVEC2>(v)); };
    case pair(Type::VEC3, Type::VEC3I):
        return [](const Value& v) { return make_int_vector(payload<ValueVEC3>(v)); };
    default:
        return nullptr;
    }
}

} // namespace

bool Interpreter::can_implicitly_cast(const ValuePtr& value, Type expected)
{
    ASSUMPTION(value != nullptr);
    const Type from = value->type();
    // Asks the same table as implicit_cast, so the two agree on which pairs convert.
    return from == expected || converter(from, expected) != nullptr;
}

ValuePtr Interpreter::implicit_cast(const ValuePtr& value, Type expected)
{
    ASSUMPTION(value != nullptr);
    // The same object is returned, not a copy, so the result shares it with the caller; a
    // conversion makes a new one.
    if (value->type() == expected)
        return value;
    if (const Converter convert = converter(value->type(), expected))
        return convert(*value);
    throw TypeError(
        fmt::format("Can't implicitly cast from {} to {}.", com::type_name(value->type()), com::type_name(expected)));
}

} // namespace scr
