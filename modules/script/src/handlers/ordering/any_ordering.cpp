// LT, LE, GT and GE of values whose types are known only at run time. Only numbers, strings
// and byte strings are ordered; an int meeting a float is compared as the nearest float.

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "handlers/conventions.hpp"
#include "handlers/ordering/byte_order.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Relation;

namespace {

template <typename V>
const typename V::payload_type& payload(const ValuePtr& value)
{
    return static_cast<const V&>(*value).value;
}

template <typename V, Relation R>
bool ordered(const ValuePtr& a, const ValuePtr& b)
{
    return detail::holds<R>(detail::order_of(payload<V>(a), payload<V>(b)));
}

// Texts charge the bytes they compare to the budget; kept out of line so the number cases
// beside them stay as lean as before.
template <typename V, Relation R>
[[gnu::noinline]] bool ordered_text(const ValuePtr& a, const ValuePtr& b)
{
    return ordered<V, R>(a, b);
}

// Two values of the common type compared; nothing for a type without an order.
template <Relation R>
std::optional<bool> compare_as(Type common, const ValuePtr& a, const ValuePtr& b)
{
    switch (common) {
    case Type::INT:
        return ordered<ValueINT, R>(a, b);
    case Type::FLOAT:
        return ordered<ValueFLOAT, R>(a, b);
    case Type::STRING:
        return ordered_text<ValueSTRING, R>(a, b);
    case Type::BYTES:
        return ordered_text<ValueBYTES, R>(a, b);
    default:
        return std::nullopt;
    }
}

// The two operands, met at their common ordered type and compared; nothing when that type
// has no order here, which the refusal before it rules out.
template <Relation R>
std::optional<bool> order_any(const ValuePtr& first, const ValuePtr& second)
{
    const Type common = Interpreter::comparison_type(first->type(), second->type());
    const bool same_type = first->type() == second->type();
    if (common == Type::NONE ||
        (!same_type &&
         (!Interpreter::can_implicitly_cast(first, common) || !Interpreter::can_implicitly_cast(second, common))))
        throw TypeError(
            fmt::format("Can't compare {} and {}.", com::type_name(first->type()), com::type_name(second->type())));
    // Same-typed pairs, the common case, are compared as they are.
    if (same_type)
        return compare_as<R>(common, first, second);
    return compare_as<R>(common, Interpreter::implicit_cast(first, common), Interpreter::implicit_cast(second, common));
}

} // namespace

Type Interpreter::comparison_type(Type a, Type b)
{
    const Type larger = std::max(a, b);
    switch (larger) {
    case Type::INT:
    case Type::FLOAT:
    case Type::STRING:
    case Type::BYTES:
        return larger;
    default:
        return Type::NONE;
    }
}

// The checks stay in the handler itself, so that a failed one names the handler of the opcode
// that ran.
#define VORN_ORDERING_ANY_(Name, R)                                                                                    \
    void Interpreter::execute_##Name##_ANY(CallFrame& frame, const Instruction& instruction)                           \
    {                                                                                                                  \
        detail::Operands operands{*this, frame, instruction};                                                          \
        const ValuePtr& destination = operands.value(0);                                                               \
        ASSUMPTION(destination);                                                                                       \
        ASSUMPTION(destination->type() == Type::BOOL);                                                                 \
        const ValuePtr& first = detail::require(operands.value(1), "The first operand value is none");                 \
        const ValuePtr& second = detail::require(operands.value(2), "The second operand value is none");               \
        const std::optional<bool> result = order_any<R>(first, second);                                                \
        if (!result)                                                                                                   \
            UNREACHABLE();                                                                                             \
        operands.require_writable(0);                                                                                  \
        static_cast<ValueBOOL&>(*destination).value = *result;                                                         \
    }

VORN_ORDERING_ANY_(LT, Relation::less)
VORN_ORDERING_ANY_(LE, Relation::less_equal)
VORN_ORDERING_ANY_(GT, Relation::greater)
VORN_ORDERING_ANY_(GE, Relation::greater_equal)

#undef VORN_ORDERING_ANY_

} // namespace scr
