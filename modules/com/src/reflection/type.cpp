/*
 * Maps type codes to printable names, script texts to codes, and codes to fresh default values.
 * The names serve error messages, and make_default_value fills the result slot before a reflected
 * call. Codes must lie inside the table: the functions taking one treat anything else as
 * unreachable, so callers holding an unchecked code have to test it against type_count first.
 */
#include "com/reflection/type.hpp"

#include <array>
#include <string_view>

#include "com/reflection/value.hpp"
#include "utils/assumptions.hpp"

namespace com {

using Reflection::Type;

namespace {

// Indexed by code.
constexpr std::array<std::string_view, Reflection::type_count> type_names = {
    "none",   "bool",  "int",  "uint", "float", "vec2i",  "vec3i",  "vec4i",  "vec2u",
    "vec3u",  "vec4u", "vec2", "vec3", "vec4",  "mat2x2", "mat3x3", "mat4x4", "quat",
    "string", "bytes", "path", "item", "array", "object", "any",
};

// Texts that scripts may declare; UINT has none.
constexpr std::array<std::pair<std::string_view, Type>, 24> declarable_types = {{
    {"NONE", Type::NONE},   {"BOOL", Type::BOOL},     {"INT", Type::INT},       {"FLOAT", Type::FLOAT},
    {"VEC2I", Type::VEC2I}, {"VEC3I", Type::VEC3I},   {"VEC4I", Type::VEC4I},   {"VEC2U", Type::VEC2U},
    {"VEC3U", Type::VEC3U}, {"VEC4U", Type::VEC4U},   {"VEC2", Type::VEC2},     {"VEC3", Type::VEC3},
    {"VEC4", Type::VEC4},   {"MAT2X2", Type::MAT2X2}, {"MAT3X3", Type::MAT3X3}, {"MAT4X4", Type::MAT4X4},
    {"QUAT", Type::QUAT},   {"STRING", Type::STRING}, {"BYTES", Type::BYTES},   {"PATH", Type::PATH},
    {"ITEM", Type::ITEM},   {"ARRAY", Type::ARRAY},   {"OBJECT", Type::OBJECT}, {"ANY", Type::ANY},
}};

} // namespace

std::string type_name(Type type)
{
    // The code is the index, so the table must keep the order of the enumerators: a new type
    // inserted in one place only would shift every later name.
    const auto code = static_cast<std::size_t>(type);
    if (code >= type_names.size())
        UNREACHABLE();
    return std::string(type_names[code]);
}

// Case is ignored by raising the by-value copy to upper case, so "Vec3" and "vec3" both give VEC3.
// Unknown text gives NONE, the same answer as the text "none", so the result alone cannot tell
// them apart; "uint" ends there too.
Type type_from_name(std::string name)
{
    // ASCII letters only: bytes of 128 and above stay as they are whatever the locale.
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const auto& [text, type] : declarable_types)
        if (text == name)
            return type;
    return Type::NONE;
}

// Tells types listed as references from plain ones. ANY is neither, so callers must not ask about
// it.
bool is_reference_type(Type type)
{
    switch (type) {
    case Type::STRING:
    case Type::BYTES:
    case Type::PATH:
    case Type::ITEM:
    case Type::ARRAY:
    case Type::OBJECT:
        return true;
    case Type::ANY:
        break;
    default:
        // Every remaining code below ANY is a plain type. This relies on ANY having the highest
        // code; a type placed after it would fall through to UNREACHABLE.
        if (static_cast<std::size_t>(type) < static_cast<std::size_t>(Type::ANY))
            return false;
        break;
    }
    UNREACHABLE();
}

std::shared_ptr<Reflection::Value> make_default_value(Type type)
{
    using namespace Reflection;
    // There is no default label, so compilers that check enum switches can warn when a new type
    // lacks a case.
    switch (type) {
    case Type::NONE:
        return nullptr;
    case Type::BOOL:
        return std::make_shared<ValueBOOL>();
    case Type::INT:
        return std::make_shared<ValueINT>();
    case Type::UINT:
        return std::make_shared<ValueUINT>();
    case Type::FLOAT:
        return std::make_shared<ValueFLOAT>();
    case Type::VEC2I:
        return std::make_shared<ValueVEC2I>();
    case Type::VEC3I:
        return std::make_shared<ValueVEC3I>();
    case Type::VEC4I:
        return std::make_shared<ValueVEC4I>();
    case Type::VEC2U:
        return std::make_shared<ValueVEC2U>();
    case Type::VEC3U:
        return std::make_shared<ValueVEC3U>();
    case Type::VEC4U:
        return std::make_shared<ValueVEC4U>();
    case Type::VEC2:
        return std::make_shared<ValueVEC2>();
    case Type::VEC3:
        return std::make_shared<ValueVEC3>();
    case Type::VEC4:
        return std::make_shared<ValueVEC4>();
    case Type::MAT2X2:
        return std::make_shared<ValueMAT2X2>();
    case Type::MAT3X3:
        return std::make_shared<ValueMAT3X3>();
    case Type::MAT4X4:
        return std::make_shared<ValueMAT4X4>();
    case Type::QUAT:
        return std::make_shared<ValueQUAT>();
    case Type::STRING:
        return std::make_shared<ValueSTRING>();
    case Type::BYTES:
        return std::make_shared<ValueBYTES>();
    case Type::PATH:
        return std::make_shared<ValuePATH>();
    case Type::ITEM:
        return std::make_shared<ValueITEM>();
    case Type::ARRAY:
        return std::make_shared<ValueARRAY>();
    case Type::OBJECT:
        return std::make_shared<ValueOBJECT>();
    // ANY has no class of its own to create, so it starts out empty like NONE.
    case Type::ANY:
        return nullptr;
    }
    UNREACHABLE();
}

} // namespace com
