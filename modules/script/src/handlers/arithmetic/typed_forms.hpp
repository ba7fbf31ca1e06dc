#pragma once
// One typed arithmetic form as a type: its operation, opcode and operand types. Its record
// feeds the family's list; its handler is what the dispatch runs for the opcode.

#include <array>
#include <type_traits>

#include <fmt/format.h>

#include "com/reflection/execution_failure.hpp"
#include "handlers/arithmetic/components.hpp"
#include "handlers/arithmetic/forms.hpp"
#include "handlers/arithmetic/value_types.hpp"
#include "script/interpreter.hpp"
#include "values/growth.hpp"

namespace scr::detail {

/// Matrix and quaternion products and transforms, as glm's operators define them.
struct Product {};
/// String concatenation, left first.
struct Concat {};

template <typename Op>
inline constexpr bool is_division = std::is_same_v<Op, Div> || std::is_same_v<Op, Mod>;

template <typename Op, Type R, Type A, Type B>
payload_of_t<R> compute_payload(const payload_of_t<A>& a, const payload_of_t<B>& b)
{
    if constexpr (std::is_same_v<Op, Product>)
        return a * b;
    else if constexpr (std::is_same_v<Op, Concat>) {
        // ADD_ANY of two strings: the copy costs its length (its bytes are charged by the caller).
        charge_work(a.size() + b.size());
        return a + b;
    } else
        return elementwise<Op, payload_of_t<R>>(a, b);
}

template <typename Op, Type R, Type A, Type B>
void compute_values(const Value& a, const Value& b, Value& result)
{
    static_cast<value_of_t<R>&>(result).value = compute_payload<Op, R, A, B>(
        static_cast<const value_of_t<A>&>(a).value, static_cast<const value_of_t<B>&>(b).value);
}

[[noreturn]] void throw_zero_division();
[[noreturn]] void throw_zero_division(float divisor);

// A vector, matrix or quaternion divided by a float names the divisor; every other form not.
template <Type A, Type B>
void test_typed_divisor(const payload_of_t<B>& divisor)
{
    if (!has_zero_component(divisor)) [[likely]]
        return;
    if constexpr (B == Type::FLOAT && A != Type::FLOAT)
        throw_zero_division(divisor);
    else
        throw_zero_division();
}

template <typename Op, Opcode Code, Type R, Type A, Type B>
struct TypedForm {
    static constexpr ArithmeticForm record{Code, R, A, B, &compute_values<Op, R, A, B>};
    static constexpr Opcode opcode = Code;

    static void run(Interpreter& interpreter, CallFrame& frame, const Instruction& instruction)
    {
        if constexpr (std::is_same_v<Op, Concat>) {
            // Strings get a new value: sharers of the former one keep their text.
            const auto& left = interpreter.operand<value_of_t<A>>(frame, instruction, 1).value;
            const auto& right = interpreter.operand<value_of_t<B>>(frame, instruction, 2).value;
            // Growth by doubling must not escape the budget or the quota: the copy costs its length.
            interpreter.charge(left.size() + right.size());
            MemoryCharge charge = interpreter.reserve_memory(left.size() + right.size());
            interpreter.set_value(frame, instruction, 0, charge.make<value_of_t<R>>(left + right));
        } else {
            auto& destination = interpreter.destination<value_of_t<R>>(frame, instruction, 0);
            const auto& left = interpreter.operand<value_of_t<A>>(frame, instruction, 1).value;
            const auto& right = interpreter.operand<value_of_t<B>>(frame, instruction, 2).value;
            if constexpr (is_division<Op>)
                test_typed_divisor<A, B>(right);
            // The whole result exists before the write, so the destination may be an input.
            destination.value = compute_payload<Op, R, A, B>(left, right);
        }
    }
};

template <typename... Forms>
struct FormList {
    static constexpr std::array<ArithmeticForm, sizeof...(Forms)> records{Forms::record...};
};

} // namespace scr::detail
