// Casts whose source and destination types the opcode names. Conversions to value types land
// in the destination's own object; those to strings, bytes, paths and arrays make a new value.

#include <fmt/format.h>

#include "handlers/casts/text_forms.hpp"
#include "handlers/conventions.hpp"
#include "script/float_to_int.hpp"
#include "values/held_values.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// In-place conversion: the destination is read before the source.
template <typename To, typename From, typename Convert>
void convert_in_place(Operands operands, Convert convert)
{
    // Only the payload of the object in the slot changes, so the slot must hold a To beforehand.
    // CAST_ANY meets this by choosing the cast from the destination's type.
    To& destination = operands.in_place<To>(0);
    const From& source = operands.read<From>(1);
    destination.value = convert(source.value);
}

// The new value is finished before it is stored. Operands 0 and 1 may therefore name the same
// slot, and a conversion that throws leaves the destination as it was. The array helpers below
// work the other way round and store first.
template <typename From, typename Convert>
void convert_to_new(Operands operands, Convert convert)
{
    const From& source = operands.read<From>(1);
    operands.store(0, convert(source.value));
}

// N is deduced from the argument, so the vec2 and vec3 casts share this loop and treat every
// component alike.
template <glm::length_t N>
glm::vec<N, std::int32_t> truncate_components(const glm::vec<N, float>& v)
{
    glm::vec<N, std::int32_t> result;
    for (glm::length_t i = 0; i < N; ++i)
        result[i] = truncate_component(v[i]);
    return result;
}

// The text exists for a moment before it is charged; it is never longer than what its source
// holds or a number's few characters.
ValuePtr text(std::string value) { return detail::make_held<ValueSTRING>(value.size(), std::move(value)); }

// Array to string or bytes: one byte per int element from 0 to 255. The result is in the
// destination from the start, so a refused element leaves the bytes before it there.
template <typename To>
void bytes_from_array(Operands operands, const char* type_word)
{
    // Held, not just read: the new target is stored before the elements are visited. If both
    // operands name one slot, that store would otherwise release the array being walked.
    const auto source = operands.hold<ValueARRAY>(1);
    // Each element adds exactly one byte, so the array's length is the whole charge, made before
    // any byte is written.
    auto& target = operands.store_new<To>(0, operands.interpreter().reserve_memory(source->value.size())).value;
    for (const ValuePtr& element : source->value) {
        // Tested ahead of the type, so that a none element is a NullError and not the TypeError
        // below.
        if (!element)
            throw NullError(fmt::format("Array element is none and can't be cast to a {}.", type_word));
        const auto* number = value_cast<ValueINT>(element);
        if (!number)
            throw TypeError(fmt::format("Array element must be a int to be cast to a {}.", type_word));
        // Both ends are allowed. [72, 105] gives "Hi", while [72, 256] throws and leaves "H" in
        // the destination.
        if (number->value < 0 || number->value > 255)
            throw TypeError(
                fmt::format("{}-value must be between 0 and 255 to be cast to a {}.", number->value, type_word));
        // The element type follows the target: char for a string, an unsigned byte for bytes. A
        // 200 lands in a string as byte 0xC8, which CAST_STRING_ARRAY reads as -56.
        target.push_back(static_cast<typename To::payload_type::value_type>(number->value));
    }
}

// String, bytes or path to array: one new element per byte or name.
template <typename From, typename Element>
void array_from(Operands operands, Element element)
{
    // Held for the same reason as in bytes_from_array: storing the new array may replace the
    // source's slot.
    const auto source = operands.hold<From>(1);
    // This charge covers the array's slots only. Elements that carry text, as in CAST_PATH_ARRAY,
    // are charged on their own when they are made.
    auto& target = operands
                       .store_new<ValueARRAY>(
                           0, operands.interpreter().reserve_memory(source->value.size() * Interpreter::element_bytes))
                       .value;
    // The final size is known, so the loop never reallocates.
    target.reserve(source->value.size());
    for (const auto& part : source->value)
        target.push_back(element(part));
}

} // namespace

// Only 0 gives false; negative numbers give true like positive ones.
void Interpreter::execute_CAST_INT_BOOL(CallFrame& frame, const Instruction& instruction)
{
    convert_in_place<ValueBOOL, ValueINT>({*this, frame, instruction}, [](std::int32_t v) { return v != 0; });
}

void Interpreter::execute_CAST_FLOAT_BOOL(CallFrame& frame, const Instruction& instruction)
{
    // NaN compares unequal to zero and so gives true; -0.0 compares equal.
    convert_in_place<ValueBOOL, ValueFLOAT>({*this, frame, instruction}, [](float v) { return v != 0.0f; });
}

// The answer comes from the reference's own bool conversion; nothing is asked of the item.
void Interpreter::execute_CAST_ITEM_BOOL(CallFrame& frame, const Instruction& instruction)
{
    convert_in_place<ValueBOOL, ValueITEM>({*this, frame, instruction},
                                           [](const com::ItemRef& v) { return static_cast<bool>(v); });
}

void Interpreter::execute_CAST_BOOL_INT(CallFrame& frame, const Instruction& instruction)
{
    convert_in_place<ValueINT, ValueBOOL>({*this, frame, instruction}, [](bool v) { return v ? 1 : 0; });
}

void Interpreter::execute_CAST_FLOAT_INT(CallFrame& frame, const Instruction& instruction)
{
    convert_in_place<ValueINT, ValueFLOAT>({*this, frame, instruction}, [](float v) { return truncate_to_int(v); });
}

// A float holds every int exactly only up to 2^24 in magnitude. Beyond that the result is rounded:
// 16777217 becomes 16777216.
void Interpreter::execute_CAST_INT_FLOAT(CallFrame& frame, const Instruction& instruction)
{
    convert_in_place<ValueFLOAT, ValueINT>({*this, frame, instruction},
                                           [](std::int32_t v) { return static_cast<float>(v); });
}

void Interpreter::execute_CAST_VEC2_VEC2I(CallFrame& frame, const Instruction& instruction)
{
    convert_in_place<ValueVEC2I, ValueVEC2>({*this, frame, instruction},
                                            [](const glm::vec2& v) { return truncate_components(v); });
}

void Interpreter::execute_CAST_VEC3_VEC3I(CallFrame& frame, const Instruction& instruction)
{
    convert_in_place<ValueVEC3I, ValueVEC3>({*this, frame, instruction},
                                            [](const glm::vec3& v) { return truncate_components(v); });
}

// glm converts each component to float, with the same rounding past 2^24 as CAST_INT_FLOAT.
void Interpreter::execute_CAST_VEC2I_VEC2(CallFrame& frame, const Instruction& instruction)
{
    convert_in_place<ValueVEC2, ValueVEC2I>({*this, frame, instruction},
                                            [](const glm::ivec2& v) { return glm::vec2(v); });
}

void Interpreter::execute_CAST_VEC3I_VEC3(CallFrame& frame, const Instruction& instruction)
{
    convert_in_place<ValueVEC3, ValueVEC3I>({*this, frame, instruction},
                                            [](const glm::ivec3& v) { return glm::vec3(v); });
}

void Interpreter::execute_CAST_BOOL_STRING(CallFrame& frame, const Instruction& instruction)
{
    convert_to_new<ValueBOOL>({*this, frame, instruction}, [](bool v) { return text(v ? "true" : "false"); });
}

void Interpreter::execute_CAST_INT_STRING(CallFrame& frame, const Instruction& instruction)
{
    convert_to_new<ValueINT>({*this, frame, instruction}, [](std::int32_t v) { return text(detail::int_text(v)); });
}

void Interpreter::execute_CAST_FLOAT_STRING(CallFrame& frame, const Instruction& instruction)
{
    convert_to_new<ValueFLOAT>({*this, frame, instruction}, [](float v) { return text(detail::float_text(v)); });
}

// The bytes are copied as they stand, with no check of their encoding. A zero byte doesn't end the
// text, since the length comes from the vector.
void Interpreter::execute_CAST_BYTES_STRING(CallFrame& frame, const Instruction& instruction)
{
    convert_to_new<ValueBYTES>({*this, frame, instruction}, [](const std::vector<std::uint8_t>& v) {
        return text(std::string(v.begin(), v.end()));
    });
}

// The names "a" and "b" give "a/b". An empty first name puts the slash in front, so "" and "a"
// give "/a".
void Interpreter::execute_CAST_PATH_STRING(CallFrame& frame, const Instruction& instruction)
{
    convert_to_new<ValuePATH>({*this, frame, instruction},
                              [](const std::vector<std::string>& v) { return text(detail::join_path(v)); });
}

void Interpreter::execute_CAST_ARRAY_STRING(CallFrame& frame, const Instruction& instruction)
{
    bytes_from_array<ValueSTRING>({*this, frame, instruction}, "string");
}

void Interpreter::execute_CAST_STRING_BYTES(CallFrame& frame, const Instruction& instruction)
{
    convert_to_new<ValueSTRING>({*this, frame, instruction}, [](const std::string& v) -> ValuePtr {
        // The charge comes before the bytes are allocated.
        return detail::reserve_running(v.size()).make<ValueBYTES>(std::vector<std::uint8_t>(v.begin(), v.end()));
    });
}

void Interpreter::execute_CAST_ARRAY_BYTES(CallFrame& frame, const Instruction& instruction)
{
    bytes_from_array<ValueBYTES>({*this, frame, instruction}, "bytes");
}

void Interpreter::execute_CAST_STRING_PATH(CallFrame& frame, const Instruction& instruction)
{
    // The implicit conversion holds the one splitting rule; splitting can't fail part-way, so
    // storing the finished path is the same as filling a stored one.
    const Operands operands{*this, frame, instruction};
    // The result is unused; the call is made for read's own check of the operand, before
    // implicit_cast gets the value.
    operands.read<ValueSTRING>(1);
    // Owns the split path until the end of the method, because names below refers into it.
    const ValuePtr split = implicit_cast(operands.value(1), Type::PATH);
    // The unchecked cast relies on implicit_cast answering a request for Type::PATH with a path
    // value.
    auto& names = static_cast<ValuePATH&>(*split).value;
    // The size is measured while split still has its names; make then takes them over without
    // copying the strings.
    operands.store(0, reserve_memory(detail::payload_bytes(*split)).make<ValuePATH>(std::move(names)));
}

// Walks the array twice: first to add up the charge, then to check and copy each name. The strings
// "ab" and "c" are charged 3 bytes of text plus two std::string objects.
void Interpreter::execute_CAST_ARRAY_PATH(CallFrame& frame, const Instruction& instruction)
{
    Operands operands{*this, frame, instruction};
    const auto source = operands.hold<ValueARRAY>(1);
    // What every string element would add: refused before any name is copied.
    std::uint64_t bytes = 0;
    // Elements of other types are passed over here; the second loop reports them.
    for (const ValuePtr& element : source->value)
        if (const auto* name = value_cast<ValueSTRING>(element))
            bytes += name->value.size() + sizeof(std::string);
    // The path is in the destination before its elements are checked. With "a" followed by "b/c",
    // the cast throws and leaves a path holding just "a".
    auto& names = operands.store_new<ValuePATH>(0, reserve_memory(bytes)).value;
    for (const ValuePtr& element : source->value) {
        if (!element)
            throw NullError("Array element is none and can't be cast to a path.");
        const auto* name = value_cast<ValueSTRING>(element);
        if (!name)
            throw TypeError("Array element must be a string to be cast to a path.");
        // The slash separates names in a path's text, so a single name "a/b" would print like the
        // two names "a" and "b". An empty name passes, and in first place it makes GET_ITEM start
        // at the root.
        if (name->value.find('/') != std::string::npos)
            throw TypeError(fmt::format("value ({}) can't contain / to be cast to a path.", name->value));
        names.push_back(name->value);
    }
}

void Interpreter::execute_CAST_STRING_ARRAY(CallFrame& frame, const Instruction& instruction)
{
    // A string's bytes read as signed characters, so 0xFF becomes -1.
    array_from<ValueSTRING>({*this, frame, instruction}, [](char byte) -> ValuePtr {
        // Whether plain char is signed depends on the platform; the step through signed char gives
        // the same ints everywhere.
        return std::make_shared<ValueINT>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
    });
}

// Bytes stay unsigned, so 0xFF becomes 255 here, unlike in CAST_STRING_ARRAY.
void Interpreter::execute_CAST_BYTES_ARRAY(CallFrame& frame, const Instruction& instruction)
{
    array_from<ValueBYTES>({*this, frame, instruction}, [](std::uint8_t byte) -> ValuePtr {
        return std::make_shared<ValueINT>(static_cast<std::int32_t>(byte));
    });
}

// Each name becomes a string value of its own, copied and charged separately, so later changes to
// the array's strings don't reach the path.
void Interpreter::execute_CAST_PATH_ARRAY(CallFrame& frame, const Instruction& instruction)
{
    array_from<ValuePATH>({*this, frame, instruction}, [](const std::string& name) -> ValuePtr { return text(name); });
}

} // namespace scr
