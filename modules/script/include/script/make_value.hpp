#pragma once
// New shared values from native ones, one overload per payload the handlers produce.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/reflection/value.hpp"

namespace com {
class ContextItem;
}

namespace scr {

using com::Reflection::ValuePtr;

ValuePtr make_value(const char* text);
ValuePtr make_value(std::string text);
ValuePtr make_value(std::vector<std::uint8_t> bytes);
/// An INT, sign-extended.
ValuePtr make_value(std::int8_t character);
/// An INT, zero-extended.
ValuePtr make_value(std::uint8_t byte);
ValuePtr make_value(std::int32_t number);
/// An INT holding the low 32 bits.
ValuePtr make_value(std::int64_t number);
ValuePtr make_value(float number);
ValuePtr make_value(const glm::ivec2& vector);
ValuePtr make_value(const glm::ivec3& vector);
ValuePtr make_value(const glm::vec2& vector);
ValuePtr make_value(const glm::vec3& vector);
ValuePtr make_value(const glm::vec4& vector);
ValuePtr make_value(const glm::mat3& matrix);
ValuePtr make_value(const glm::mat4& matrix);
ValuePtr make_value(const glm::quat& rotation);
/// An ITEM (null allowed).
ValuePtr make_value(com::ContextItem* item);

/// BOOL values of the implicit conversions: not 0, not 0.0 (NaN gives true), not null.
ValuePtr make_bool_value(std::int32_t number);
ValuePtr make_bool_value(float number);
ValuePtr make_bool_value(const com::ContextItem* item);

/// VEC2 / VEC3 converted from ints, each component to the nearest float.
ValuePtr make_float_vector(const glm::ivec2& vector);
ValuePtr make_float_vector(const glm::ivec3& vector);
/// VEC2I / VEC3I truncated from floats by the one defined conversion.
ValuePtr make_int_vector(const glm::vec2& vector);
ValuePtr make_int_vector(const glm::vec3& vector);

} // namespace scr
