/*
 * Gives the table tests their three steps: build operands, run one instruction, compare the slot.
 * The builders fill the frame of a Harness, outcome runs the handler and turns a thrown error into
 * text, and same_value compares the result. same_value sends float-based types through
 * same_components to same_float, and leaves the other types to the value's own equals.
 */
#pragma once
// Shared by the arithmetic tables: value builders, a comparison that reads NaN and infinity
// exactly and the rest within float rounding, and one instruction run through the dispatch
// table with its outcome as the traceback names it ("MATH ERROR: Zero division.").

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/reflection/execution_failure.hpp"
#include "com/reflection/value.hpp"
#include "dispatch/dispatch_table.hpp"
#include "handlers/arithmetic/components.hpp"
#include "script/testing/harness.hpp"

namespace scr::testing {

using com::Reflection::ValuePtr;

inline constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// The parameter type decides the value type, not the literal: F(2) makes a float value and I(2) an
// int value.
inline ValuePtr I(std::int32_t v) { return com::Reflection::make_value(v); }
inline ValuePtr F(float v) { return com::Reflection::make_value(v); }
inline ValuePtr B(bool v) { return com::Reflection::make_value(v); }
inline ValuePtr S(const char* v) { return com::Reflection::make_value(std::string(v)); }
inline ValuePtr V2I(int x, int y) { return com::Reflection::make_value(glm::ivec2(x, y)); }
inline ValuePtr V3I(int x, int y, int z) { return com::Reflection::make_value(glm::ivec3(x, y, z)); }
inline ValuePtr V2(float x, float y) { return com::Reflection::make_value(glm::vec2(x, y)); }
inline ValuePtr V3(float x, float y, float z) { return com::Reflection::make_value(glm::vec3(x, y, z)); }
inline ValuePtr V4(float x, float y, float z, float w) { return com::Reflection::make_value(glm::vec4(x, y, z, w)); }
inline ValuePtr M3(const glm::mat3& m) { return com::Reflection::make_value(m); }
inline ValuePtr M4(const glm::mat4& m) { return com::Reflection::make_value(m); }
/// Written w first, as the bytecode writes quaternions.
inline ValuePtr Q(float w, float x, float y, float z) { return com::Reflection::make_value(glm::quat(w, x, y, z)); }
inline ValuePtr Bytes(std::vector<std::uint8_t> v) { return com::Reflection::make_value(std::move(v)); }

inline bool same_float(float a, float b)
{
    // NaN is unequal even to itself, so without this branch an expected NaN could never match.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Infinities must agree in sign. The difference of two equal infinities is NaN, which would
    // fail the tolerance test below.
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    // The tolerance is 1e-5 up to a magnitude of 1 and grows with a beyond it: for a = 1000 it is
    // 0.01. Only a sets the scale, not b.
    return std::abs(a - b) <= 1e-5f * std::max(1.0f, std::abs(a));
}

// Both pointers must be non-null and point to a V, because the casts are unchecked; same_value
// makes sure of that first.
template <typename V>
bool same_components(const ValuePtr& a, const ValuePtr& b)
{
    using C = detail::components<typename V::payload_type>;
    const auto& pa = static_cast<const V&>(*a).value;
    const auto& pb = static_cast<const V&>(*b).value;
    for (std::size_t i = 0; i < C::count; ++i) {
        // Float scalars get the tolerance, while other scalars have to match exactly.
        if constexpr (std::is_same_v<typename C::scalar, float>) {
            if (!same_float(C::get(pa, i), C::get(pb, i)))
                return false;
        } else if (C::get(pa, i) != C::get(pb, i)) {
            return false;
        }
    }
    return true;
}

/// Same type and payload; floats as same_float compares them.
inline bool same_value(const ValuePtr& a, const ValuePtr& b)
{
    using namespace com::Reflection;
    // Two none values are equal; a none value and a real one are not.
    if (!a || !b)
        return !a && !b;
    // No promotion takes place here: I(1) and F(1) differ, so a result of the wrong type fails its
    // row.
    if (a->type() != b->type())
        return false;
    switch (a->type()) {
    case Type::FLOAT:
        return same_components<ValueFLOAT>(a, b);
    case Type::VEC2:
        return same_components<ValueVEC2>(a, b);
    case Type::VEC3:
        return same_components<ValueVEC3>(a, b);
    case Type::VEC4:
        return same_components<ValueVEC4>(a, b);
    case Type::MAT3X3:
        return same_components<ValueMAT3X3>(a, b);
    case Type::MAT4X4:
        return same_components<ValueMAT4X4>(a, b);
    case Type::QUAT:
        return same_components<ValueQUAT>(a, b);
    // Floats nested in an array or object are compared by equals too, without the tolerance of
    // same_float.
    default:
        return a->equals(b);
    }
}

/// Runs the instruction as the loop's dispatch does; "" on success.
inline std::string outcome(Harness& harness, CallFrame& frame, const Instruction& instruction)
{
    try {
        // Going through the table also tests that the opcode is bound to the right handler, which
        // a direct call would not.
        detail::dispatch_table()[instruction.opcode](harness.interpreter(), frame, instruction);
    } catch (const com::Reflection::ExecutionFailure& error) {
        // This handler stands first so that script errors keep their own type name, as in "TYPE
        // ERROR: ...", and only other exceptions are labelled NATIVE ERROR.
        return error.error_type() + ": " + error.what();
    } catch (const std::exception& error) {
        return std::string("NATIVE ERROR: ") + error.what();
    }
    return {};
}

} // namespace scr::testing
