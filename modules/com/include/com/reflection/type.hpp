#pragma once
// Type codes of dynamically typed values, their names and defaults.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace com::Reflection {

struct Value;

enum class Type : std::uint8_t {
    NONE = 0,
    BOOL = 1,
    INT = 2,
    UINT = 3,
    FLOAT = 4,
    VEC2I = 5,
    VEC3I = 6,
    VEC4I = 7,
    VEC2U = 8,
    VEC3U = 9,
    VEC4U = 10,
    VEC2 = 11,
    VEC3 = 12,
    VEC4 = 13,
    MAT2X2 = 14,
    MAT3X3 = 15,
    MAT4X4 = 16,
    QUAT = 17,
    STRING = 18,
    BYTES = 19,
    PATH = 20,
    ITEM = 21,
    ARRAY = 22,
    OBJECT = 23,
    ANY = 24,
};

/// Number of valid codes (NONE to ANY).
inline constexpr std::size_t type_count = 25;

} // namespace com::Reflection

namespace com {

/// Lower-case name of a code ("vec3", "mat4x4", ...); UINT reads "uint".
/// A code above ANY fails an invariant check.
std::string type_name(Reflection::Type type);

/// Code of a type name, ignoring letter case; NONE for a text that names no type.
/// UINT has no name scripts can declare, so "uint" also gives NONE.
Reflection::Type type_from_name(std::string name);

/// STRING, BYTES, PATH, ITEM, ARRAY and OBJECT values are shared, not copied, when handed on.
/// ANY and codes above it fail an invariant check.
bool is_reference_type(Reflection::Type type);

/// A new value of the code's class holding its default; the empty pointer for NONE and ANY.
/// A code above ANY fails an invariant check.
std::shared_ptr<Reflection::Value> make_default_value(Reflection::Type type);

} // namespace com
