#pragma once
// The operations the flat loop runs itself, each one form per destination (and for the placed
// int kinds per operand places): false, having written nothing, leaves the instruction to its
// handler.

#include <cstdint>
#include <functional>
#include <type_traits>

#include "flat_operands.hpp"
#include "handlers/arithmetic/components.hpp"
#include "handlers/bitwise/bit_operations.hpp"
#include "handlers/ordering/byte_order.hpp"
#include "script/float_to_int.hpp"

namespace scr::detail {

template <typename Relation>
struct Ordered {
    static bool apply(std::int32_t a, std::int32_t b) { return Relation{}(a, b); }
};

template <detail::BitOp Op>
struct Bits {
    static std::int32_t apply(std::int32_t a, std::int32_t b) { return detail::apply_bits(Op, a, b); }
};

// A zero divisor goes to the handler, which raises the error.
template <typename Op>
struct ByNonZero {
    static bool accepts(std::int32_t, std::int32_t b) { return b != 0; }
    static std::int32_t apply(std::int32_t a, std::int32_t b) { return Op::apply(a, b); }
};

// The class an operation reads: ints unless it names another.
template <typename Op>
struct source_of {
    using type = ValueINT;
};
template <typename Op>
requires requires { typename Op::source; }
struct source_of<Op> {
    using type = typename Op::source;
};

// AND and OR of unboxed bools (0 or 1). The handler reads the right operand only when the left
// does not decide; the loop reads both and leaves the instruction to the handler when either is
// not a bool, so the handler decides whatever the unread operand holds.
template <typename Relation>
struct Logical {
    using source = ValueBOOL;
    static bool apply(std::int32_t a, std::int32_t b) { return Relation{}(a != 0, b != 0); }
};

/// One int form; false, having written nothing, when a boxed operand is not of its type.
template <typename Op, typename Result, bool BoxedDestination, Place A, Place B>
[[gnu::always_inline]] inline bool int_form(const FlatInstruction& record, std::int32_t* scalars, Slots slots)
{
    Result* destination = nullptr;
    if constexpr (BoxedDestination) {
        destination = boxed_destination<Result>(record, slots);
        if (destination == nullptr) [[unlikely]]
            return false;
    }
    std::int32_t a = 0;
    std::int32_t b = 0;
    using Source = typename source_of<Op>::type;
    if (!read_scalar<A, Source>(record.operands[1], scalars, slots, a) ||
        !read_scalar<B, Source>(record.operands[2], scalars, slots, b)) [[unlikely]]
        return false;
    if constexpr (requires { Op::accepts(a, b); })
        if (!Op::accepts(a, b)) [[unlikely]]
            return false;
    // Both sources are read before the write: the destination may be one of them.
    const auto result = Op::apply(a, b);
    if constexpr (BoxedDestination)
        destination->value = result;
    else
        scalars[record.operands[0].index] = static_cast<std::int32_t>(result);
    return true;
}

// Unboxed bools are 0 or 1, so the bool operations work on those.
struct Same {
    static std::int32_t apply(std::int32_t a) { return a; }
};
struct NonZero {
    static std::int32_t apply(std::int32_t a) { return a != 0 ? 1 : 0; }
};
struct Negated {
    static std::int32_t apply(std::int32_t a) { return a != 0 ? 0 : 1; }
};
struct Complement {
    static std::int32_t apply(std::int32_t a) { return ~a; }
};

/// One unary form; false, having written nothing, when a boxed operand is not of its class.
template <typename Op, typename Result, typename Source, bool BoxedDestination, Place A>
[[gnu::always_inline]] inline bool unary_form(const FlatInstruction& record, std::int32_t* scalars, Slots slots)
{
    Result* destination = nullptr;
    if constexpr (BoxedDestination) {
        destination = boxed_destination<Result>(record, slots);
        if (destination == nullptr) [[unlikely]]
            return false;
    }
    std::int32_t a = 0;
    if (!read_scalar<A, Source>(record.operands[1], scalars, slots, a)) [[unlikely]]
        return false;
    const std::int32_t result = Op::apply(a);
    if constexpr (BoxedDestination) {
        if constexpr (std::is_same_v<Result, ValueBOOL>)
            destination->value = result != 0;
        else
            destination->value = result;
    } else {
        scalars[record.operands[0].index] = result;
    }
    return true;
}

// The float operations, as the typed handlers compute them.
template <typename Op>
struct FloatArithmetic {
    using result = ValueFLOAT;
    static float apply(float a, float b) { return Op::apply(a, b); }
};
struct FloatDivision {
    using result = ValueFLOAT;
    // A divisor the handler counts as zero goes to it, which raises the error.
    static bool accepts(float, float b) { return !detail::is_zero_divisor(b); }
    static float apply(float a, float b) { return detail::Div::apply(a, b); }
};
template <detail::Relation R>
struct FloatOrder {
    using result = ValueBOOL;
    static bool apply(float a, float b) { return detail::holds<R>(detail::order_of(a, b)); }
};
template <bool Equal>
struct FloatEquality {
    using result = ValueBOOL;
    static bool apply(float a, float b) { return (a == b) == Equal; }
};

/// One float form; false, having written nothing, when a boxed operand is not what it expects.
/// The float forms stay out of line: inlined into the loop they cost its compile (clang with the
/// sanitizers) minutes, and a call costs them little.
template <typename Op, bool BoxedDestination>
[[gnu::noinline]] bool float_form(const FlatInstruction& record, std::int32_t* scalars, Slots slots)
{
    using Result = typename Op::result;
    Result* destination = nullptr;
    if constexpr (BoxedDestination) {
        destination = boxed_destination<Result>(record, slots);
        if (destination == nullptr) [[unlikely]]
            return false;
    }
    float a = 0.0f;
    float b = 0.0f;
    if (!read_float(record.operands[1], scalars, slots, a) || !read_float(record.operands[2], scalars, slots, b))
        [[unlikely]]
        return false;
    if constexpr (requires { Op::accepts(a, b); })
        if (!Op::accepts(a, b)) [[unlikely]]
            return false;
    write_result<Result>(record, scalars, destination, Op::apply(a, b));
    return true;
}

// The casts and the copy that read or give a float, as the typed handlers convert.
struct FloatCopy {
    static float apply(float a) { return a; }
};
struct FloatToInt {
    static std::int32_t apply(float a) { return truncate_to_int(a); }
};
struct IntToFloat {
    static float apply(std::int32_t a) { return static_cast<float>(a); }
};
struct FloatToBool {
    static bool apply(float a) { return a != 0.0f; }
};

/// One unary form of a float source or result; false, having written nothing, when a boxed
/// operand is not of its class.
template <typename Op, typename Result, typename Source, bool BoxedDestination>
[[gnu::noinline]] bool float_unary_form(const FlatInstruction& record, std::int32_t* scalars, Slots slots)
{
    Result* destination = nullptr;
    if constexpr (BoxedDestination) {
        destination = boxed_destination<Result>(record, slots);
        if (destination == nullptr) [[unlikely]]
            return false;
    }
    std::conditional_t<std::is_same_v<Source, ValueFLOAT>, float, std::int32_t> a{};
    if (!read_source<Source>(record.operands[1], scalars, slots, a)) [[unlikely]]
        return false;
    write_result<Result>(record, scalars, destination, Op::apply(a));
    return true;
}

} // namespace scr::detail
