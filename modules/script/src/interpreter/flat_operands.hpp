#pragma once
// Where the flat loop's operands live and how its forms read and write them: an unboxed scalar
// slot, a constant's object or a boxed slot, each read as the int, bool or float the loop keeps.
// Everything here is inline so that the loop's forms compile into the loop itself.

#include <bit>
#include <cstdint>
#include <type_traits>

#include "script/call_frame.hpp"
#include "script/flat_code.hpp"
#include "script/interpreter.hpp"

namespace scr::detail {

using com::Reflection::Type;
using com::Reflection::Value;
using com::Reflection::ValueBOOL;
using com::Reflection::ValueFLOAT;
using com::Reflection::ValueINT;
using com::Reflection::ValuePtr;

using Slots = ValuePtr* const*;

template <Place P>
[[gnu::always_inline]] inline bool read_int(const FlatOperand& operand, const std::int32_t* scalars, Slots slots,
                                            std::int32_t& read)
{
    if constexpr (P == Place::scalar) {
        read = scalars[operand.index];
    } else if constexpr (P == Place::constant) {
        read = static_cast<const ValueINT*>(operand.constant)->value;
    } else {
        const ValuePtr& value = slots[static_cast<std::size_t>(operand.descriptor)][operand.index];
        if (!Interpreter::is_exactly<ValueINT>(value)) [[unlikely]]
            return false;
        read = static_cast<const ValueINT&>(*value).value;
    }
    return true;
}

/// Stands for the forms that read an operand wherever it is, testing its place at run time.
constexpr Place anywhere = static_cast<Place>(place_count);

// The places by the names the form tables use.
constexpr Place place_scalar = Place::scalar;
constexpr Place place_constant = Place::constant;
constexpr Place place_boxed = Place::boxed;
constexpr Place place_anywhere = anywhere;

template <Place P, typename Source>
[[gnu::always_inline]] inline bool read_scalar(const FlatOperand& operand, const std::int32_t* scalars, Slots slots,
                                               std::int32_t& read)
{
    if constexpr (P == anywhere) {
        switch (operand.place) {
        case Place::scalar:
            return read_scalar<Place::scalar, Source>(operand, scalars, slots, read);
        case Place::constant:
            return read_scalar<Place::constant, Source>(operand, scalars, slots, read);
        case Place::boxed:
            break;
        }
        return read_scalar<Place::boxed, Source>(operand, scalars, slots, read);
    } else if constexpr (std::is_same_v<Source, ValueINT>) {
        return read_int<P>(operand, scalars, slots, read);
    } else if constexpr (P == Place::scalar) {
        read = scalars[operand.index];
    } else if constexpr (P == Place::constant) {
        read = static_cast<const ValueBOOL*>(operand.constant)->value ? 1 : 0;
    } else {
        const ValuePtr& value = slots[static_cast<std::size_t>(operand.descriptor)][operand.index];
        if (!Interpreter::is_exactly<ValueBOOL>(value)) [[unlikely]]
            return false;
        read = static_cast<const ValueBOOL&>(*value).value ? 1 : 0;
    }
    return true;
}

/// The boxed destination of a form when it holds exactly a `Result`, else null.
template <typename Result>
[[gnu::always_inline]] inline Result* boxed_destination(const FlatInstruction& record, Slots slots)
{
    const FlatOperand& target = record.operands[0];
    const ValuePtr& value = slots[static_cast<std::size_t>(target.descriptor)][target.index];
    return Interpreter::is_exactly<Result>(value) ? static_cast<Result*>(value.get()) : nullptr;
}

// An unboxed float lives in its scalar slot as its bits.
[[gnu::always_inline]] inline float float_of(std::int32_t bits) { return std::bit_cast<float>(bits); }
[[gnu::always_inline]] inline std::int32_t bits_of(float number) { return std::bit_cast<std::int32_t>(number); }

// A float operand at any place; false when a boxed one is not a float.
[[gnu::always_inline]] inline bool read_float(const FlatOperand& operand, const std::int32_t* scalars, Slots slots,
                                              float& read)
{
    switch (operand.place) {
    case Place::scalar:
        read = float_of(scalars[operand.index]);
        return true;
    case Place::constant:
        read = static_cast<const ValueFLOAT*>(operand.constant)->value;
        return true;
    case Place::boxed:
        break;
    }
    const ValuePtr& value = slots[static_cast<std::size_t>(operand.descriptor)][operand.index];
    if (!Interpreter::is_exactly<ValueFLOAT>(value)) [[unlikely]]
        return false;
    read = static_cast<const ValueFLOAT&>(*value).value;
    return true;
}

// The payload of a scalar source of class V, wherever it is: floats as themselves, ints and
// bools as the int the loop keeps them in.
template <typename V>
[[gnu::always_inline]] inline bool
read_source(const FlatOperand& operand, const std::int32_t* scalars, Slots slots,
            std::conditional_t<std::is_same_v<V, ValueFLOAT>, float, std::int32_t>& read)
{
    if constexpr (std::is_same_v<V, ValueFLOAT>)
        return read_float(operand, scalars, slots, read);
    else
        return read_scalar<anywhere, V>(operand, scalars, slots, read);
}

// Writes a result of class V into an unboxed slot or the boxed destination's object.
template <typename V, typename R>
[[gnu::always_inline]] inline void write_result(const FlatInstruction& record, std::int32_t* scalars, V* destination,
                                                R result)
{
    if (destination) {
        if constexpr (std::is_same_v<V, ValueBOOL>)
            destination->value = result != 0;
        else
            destination->value = result;
    } else if constexpr (std::is_same_v<V, ValueFLOAT>) {
        scalars[record.operands[0].index] = bits_of(result);
    } else {
        scalars[record.operands[0].index] = static_cast<std::int32_t>(result);
    }
}

inline bool is_bool(const ValuePtr& value) { return Interpreter::is_exactly<ValueBOOL>(value); }

// The boxed slot behind a scalar slot: a local's, or past them a parameter's.
inline ValuePtr& boxed_slot(CallFrame& frame, const FlatFunction& flat, std::uint32_t slot)
{
    return slot < flat.param_base ? frame.locals[slot] : frame.params[slot - flat.param_base];
}

// The object of an operand that is exactly of class C, or null.
template <typename C>
inline C* object_of(const FlatOperand& operand, Slots slots)
{
    const Value* value = operand.place == Place::constant
        ? operand.constant
        : slots[static_cast<std::size_t>(operand.descriptor)][operand.index].get();
    if (!value || typeid(*value) != typeid(C))
        return nullptr;
    return const_cast<C*>(static_cast<const C*>(value));
}

// An int operand at any place; false when a boxed one is not an int.
inline bool read_any_int(const FlatOperand& operand, const std::int32_t* scalars, Slots slots, std::int32_t& read)
{
    switch (operand.place) {
    case Place::scalar:
        return read_int<Place::scalar>(operand, scalars, slots, read);
    case Place::constant:
        return read_int<Place::constant>(operand, scalars, slots, read);
    case Place::boxed:
        break;
    }
    return read_int<Place::boxed>(operand, scalars, slots, read);
}

} // namespace scr::detail
