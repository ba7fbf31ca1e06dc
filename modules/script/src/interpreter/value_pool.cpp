/*
 * Makes and copies script values, reusing a kept object when take() yields one of the right type.
 * A reused object still holds its last payload, so make_default() overwrites it with the type's
 * default and pass() with the caller's value. Without one, both build a new value.
 */
#include "script/value_pool.hpp"

#include "values/held_values.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

// The casts are unchecked, so target and source must both really be a V; the switch on the type
// below guarantees it for its callers.
template <typename V>
void assign(Value& target, const Value* source)
{
    static const V fresh;
    static_cast<V&>(target).value = source ? static_cast<const V&>(*source).value : fresh.value;
}

// Gives the target the source's payload, or its type's default when there is no source.
void assign_payload(Type type, Value& target, const Value* source)
{
    switch (type) {
    case Type::BOOL:
        assign<ValueBOOL>(target, source);
        break;
    case Type::INT:
        assign<ValueINT>(target, source);
        break;
    case Type::UINT:
        assign<ValueUINT>(target, source);
        break;
    case Type::FLOAT:
        assign<ValueFLOAT>(target, source);
        break;
    case Type::VEC2I:
        assign<ValueVEC2I>(target, source);
        break;
    case Type::VEC3I:
        assign<ValueVEC3I>(target, source);
        break;
    case Type::VEC4I:
        assign<ValueVEC4I>(target, source);
        break;
    case Type::VEC2U:
        assign<ValueVEC2U>(target, source);
        break;
    case Type::VEC3U:
        assign<ValueVEC3U>(target, source);
        break;
    case Type::VEC4U:
        assign<ValueVEC4U>(target, source);
        break;
    case Type::VEC2:
        assign<ValueVEC2>(target, source);
        break;
    case Type::VEC3:
        assign<ValueVEC3>(target, source);
        break;
    case Type::VEC4:
        assign<ValueVEC4>(target, source);
        break;
    case Type::MAT2X2:
        assign<ValueMAT2X2>(target, source);
        break;
    case Type::MAT3X3:
        assign<ValueMAT3X3>(target, source);
        break;
    case Type::MAT4X4:
        assign<ValueMAT4X4>(target, source);
        break;
    case Type::QUAT:
        assign<ValueQUAT>(target, source);
        break;
    // A type without a case keeps its old payload, so each type that is_kept_type() accepts needs
    // a case above.
    default:
        break;
    }
}

} // namespace

ValuePool::ValuePool()
{
    // Lists are indexed by the type's number; reserving now lets each grow to max_kept without
    // allocating.
    for (std::size_t t = 0; t < kept_.size(); ++t)
        if (is_kept_type(static_cast<Type>(t)))
            kept_[t].reserve(max_kept);
}

ValuePtr ValuePool::make_default(Type type)
{
    if (is_kept_type(type))
        if (ValuePtr value = take(type)) {
            assign_payload(type, *value, nullptr);
            return value;
        }
    return detail::make_held_default(type);
}

ValuePtr ValuePool::pass(const ValuePtr& value)
{
    const Type type = value->type();
    // The value must not be null. A reference type is shared, so the callee changes the caller's
    // object; other types are copied.
    if (!is_kept_type(type))
        return com::is_reference_type(type) ? value : value->copy();
    if (ValuePtr copy = take(type)) {
        assign_payload(type, *copy, value.get());
        return copy;
    }
    return value->copy();
}

} // namespace scr
