#pragma once
// The flat loop's element and member reads of int and bool values into locals and its writes of
// them from locals.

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
// the handler stores. False leaves the read to read_into_new_box.
[[gnu::always_inline]] inline bool read_into_box(const ValuePtr& element, ValuePtr& destination)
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

// An int or bool element read into a boxed destination that is empty, holds a shared int or bool
// or one of the other type: it takes a copy from the pool, as the handler's. False leaves the
// read to the handler (any other destination's object may be the last holder of anything, the
// script included). Out of line, so the loop's hot reads stay as small as they were.
[[gnu::noinline]] inline bool read_into_new_box(ValuePool& values, const ValuePtr& element, ValuePtr& destination)
{
    const bool int_element = Interpreter::is_exactly<ValueINT>(element);
    if (!int_element && !is_bool(element))
        return false;
    if (destination && !Interpreter::is_exactly<ValueINT>(destination) && !is_bool(destination))
        return false;
    ValuePtr copy = int_element ? values.make<ValueINT>(static_cast<const ValueINT&>(*element).value)
                                : values.make<ValueBOOL>(static_cast<const ValueBOOL&>(*element).value);
    values.give_back(std::exchange(destination, std::move(copy)));
    return true;
}

// The element read of a record: into an unboxed local when the element is of its type, else
// into a boxed one. False leaves the read to the handler.
inline bool read_element(ValuePool& values, const FlatInstruction& record, const FlatFunction& flat,
                         const ValuePtr& element, std::int32_t* scalars, Slots slots)
{
    const FlatOperand& target = record.operands[0];
    if (target.place == Place::scalar)
        return scalar_element(element, flat.scalar_types[target.index], scalars[target.index]);
    ValuePtr& destination = slots[static_cast<std::size_t>(target.descriptor)][target.index];
    return read_into_box(element, destination) || read_into_new_box(values, element, destination);
}

// The value an element write copies as an int or bool payload and its type: an unboxed local's,
// or a boxed slot's int or bool object. False for any other (a constant, none, another type),
// which the handler writes.
[[gnu::always_inline]] inline bool written_scalar(const FlatOperand& value, const FlatFunction& flat,
                                                  const std::int32_t* scalars, Slots slots, Type& type,
                                                  std::int32_t& payload)
{
    if (value.place == Place::scalar) {
        type = flat.scalar_types[value.index];
        payload = scalars[value.index];
        return true;
    }
    if (value.place != Place::boxed)
        return false;
    const ValuePtr& boxed = slots[static_cast<std::size_t>(value.descriptor)][value.index];
    if (Interpreter::is_exactly<ValueINT>(boxed)) {
        type = Type::INT;
        payload = static_cast<const ValueINT&>(*boxed).value;
        return true;
    }
    if (!is_bool(boxed))
        return false;
    type = Type::BOOL;
    payload = static_cast<const ValueBOOL&>(*boxed).value ? 1 : 0;
    return true;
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
