/*
 * Wraps native values in newly made script values. The argument's type picks the overload and with
 * it the value class; the integer overloads all end in ValueINT with a 32-bit payload. The
 * make_bool_value, make_float_vector and make_int_vector functions change the kind of value on the
 * way, and the implicit conversion table relies on them.
 */
#include "script/make_value.hpp"

#include "script/float_to_int.hpp"

namespace scr {

using namespace com::Reflection;

// The text must not be null and must end in a zero byte, because std::string reads up to it.
ValuePtr make_value(const char* text) { return std::make_shared<ValueSTRING>(std::string(text)); }
ValuePtr make_value(std::string text) { return std::make_shared<ValueSTRING>(std::move(text)); }
ValuePtr make_value(std::vector<std::uint8_t> bytes) { return std::make_shared<ValueBYTES>(std::move(bytes)); }
// The sign is kept, so -1 stays -1, while the byte 255 in the next overload becomes 255.
ValuePtr make_value(std::int8_t character) { return std::make_shared<ValueINT>(static_cast<std::int32_t>(character)); }
ValuePtr make_value(std::uint8_t byte) { return std::make_shared<ValueINT>(static_cast<std::int32_t>(byte)); }
ValuePtr make_value(std::int32_t number) { return std::make_shared<ValueINT>(number); }

// Keeps the low 32 bits: 4294967297 becomes 1, and 2147483648 becomes -2147483648.
ValuePtr make_value(std::int64_t number)
{
    return std::make_shared<ValueINT>(static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
}

ValuePtr make_value(float number) { return std::make_shared<ValueFLOAT>(number); }
ValuePtr make_value(const glm::ivec2& vector) { return std::make_shared<ValueVEC2I>(vector); }
ValuePtr make_value(const glm::ivec3& vector) { return std::make_shared<ValueVEC3I>(vector); }
ValuePtr make_value(const glm::vec2& vector) { return std::make_shared<ValueVEC2>(vector); }
ValuePtr make_value(const glm::vec3& vector) { return std::make_shared<ValueVEC3>(vector); }
ValuePtr make_value(const glm::vec4& vector) { return std::make_shared<ValueVEC4>(vector); }
ValuePtr make_value(const glm::mat3& matrix) { return std::make_shared<ValueMAT3X3>(matrix); }
ValuePtr make_value(const glm::mat4& matrix) { return std::make_shared<ValueMAT4X4>(matrix); }
ValuePtr make_value(const glm::quat& rotation) { return std::make_shared<ValueQUAT>(rotation); }
ValuePtr make_value(com::ContextItem* item) { return std::make_shared<ValueITEM>(item); }

ValuePtr make_bool_value(std::int32_t number) { return std::make_shared<ValueBOOL>(number != 0); }
// Both 0.0 and -0.0 give false. NaN gives true, since it compares unequal to every number.
ValuePtr make_bool_value(float number) { return std::make_shared<ValueBOOL>(number != 0.0f); }
// Only the presence of an item is tested; the item itself is not read.
ValuePtr make_bool_value(const com::ContextItem* item) { return std::make_shared<ValueBOOL>(item != nullptr); }

ValuePtr make_float_vector(const glm::ivec2& vector) { return std::make_shared<ValueVEC2>(glm::vec2(vector)); }
ValuePtr make_float_vector(const glm::ivec3& vector) { return std::make_shared<ValueVEC3>(glm::vec3(vector)); }

// Components go through truncate_component one by one, since a plain cast of a float outside the
// integer range is undefined in C++.
ValuePtr make_int_vector(const glm::vec2& vector)
{
    return std::make_shared<ValueVEC2I>(glm::ivec2(truncate_component(vector.x), truncate_component(vector.y)));
}

ValuePtr make_int_vector(const glm::vec3& vector)
{
    return std::make_shared<ValueVEC3I>(
        glm::ivec3(truncate_component(vector.x), truncate_component(vector.y), truncate_component(vector.z)));
}

} // namespace scr
