#pragma once
// The flat loop's element and member reads into int and bool locals and its writes of them.

#include <cstdint>
#include <utility>

#include "flat_operands.hpp"
#include "script/value_pool.hpp"

namespace scr::detail {

// The payload of an int or bool element as a scalar of `type`; false for any other element.
inline bool scalar_element(const ValuePtr& element, Type type, std::int32_t& read)
{
    if (type == Type::INT) {
        if (!Interpreter::is_exactly<ValueINT>(element))
            return false;
        read = static_cast<const ValueINT&>(*element).value;
        return true;
    }
    if (!is_bool(element))
        return false;
    read = static_cast<const ValueBOOL&>(*element).value ? 1 : 0;
    return true;
}

// An element read into a boxed destination: the payload goes into the destination's object
// when that is unshared and of the element's class, which no one can tell from the fresh copy
// the handler stores. False leaves the read to the handler.
inline bool read_into_box(const ValuePtr& element, ValuePtr& destination)
{
    if (!element || !destination || destination.use_count() != 1)
        return false;
    if (Interpreter::is_exactly<ValueINT>(element) && Interpreter::is_exactly<ValueINT>(destination)) {
        static_cast<ValueINT&>(*destination).value = static_cast<const ValueINT&>(*element).value;
        return true;
    }
    if (is_bool(element) && is_bool(destination)) {
        static_cast<ValueBOOL&>(*destination).value = static_cast<const ValueBOOL&>(*element).value;
        return true;
    }
    return false;
}

// The element read of a record: into an unboxed local when the element is of its type, else
// into a boxed one as read_into_box does. False leaves the read to the handler.
inline bool read_element(const FlatInstruction& record, const FlatFunction& flat, const ValuePtr& element,
                         std::int32_t* scalars, Slots slots)
{
    const FlatOperand& target = record.operands[0];
    if (target.place == Place::scalar)
        return scalar_element(element, flat.scalar_types[target.index], scalars[target.index]);
    return read_into_box(element, slots[static_cast<std::size_t>(target.descriptor)][target.index]);
}

// An element write of an unboxed int or bool: into the element's object when that is unshared
// and of the value's class, else as a new value from the pool, the replaced one given back. True
// when an object was replaced: it may have been the last holder of anything, the script included.
inline bool write_scalar(ValuePool& values, ValuePtr& place, Type type, std::int32_t scalar)
{
    if (type == Type::INT) {
        if (place.use_count() == 1 && Interpreter::is_exactly<ValueINT>(place)) {
            static_cast<ValueINT&>(*place).value = scalar;
            return false;
        }
        values.give_back(std::exchange(place, values.make<ValueINT>(scalar)));
        return true;
    }
    if (place.use_count() == 1 && is_bool(place)) {
        static_cast<ValueBOOL&>(*place).value = scalar != 0;
        return false;
    }
    values.give_back(std::exchange(place, values.make<ValueBOOL>(scalar != 0)));
    return true;
}

} // namespace scr::detail
