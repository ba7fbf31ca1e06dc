#pragma once
// Builds a Function record from a typed callable, so that registrations need not read slots
// by hand. Parameter and result types map to codes as follows:
//   a payload type (bool, std::int32_t, float, glm::vec3, std::string, ...)  -> its value class
//   com::ContextItem*                                                       -> ITEM (may be null)
//   com::ContextItem&                                                       -> ITEM (NullError when null)
//   com::Reflection::ValuePtr                                               -> ANY
// A void result makes a function without result. The generated callable checks the vector's
// length and every slot's class before it touches a payload, and throws TypeError otherwise.
// A callable with a const call operator whose result and parameters are all int, float or bool
// also gets a scalar entry (see Function::scalar).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/reflection/function.hpp"

namespace com::Reflection {

namespace detail {

template <typename T>
struct bound_type {
    using V = value_class_t<T>;
    static constexpr Type code = V::static_type;
    // By reference: a parameter taken by reference reads the payload in place, without a copy.
    static T& read(const Arguments& arguments, std::size_t index) { return slot_value<V>(arguments, index); }
    template <typename U>
    static void write(Arguments& arguments, U&& result)
    {
        slot_value<V>(arguments, 0) = std::forward<U>(result);
    }
};

template <>
struct bound_type<ContextItem*> {
    using V = ValueITEM;
    static constexpr Type code = Type::ITEM;
    static ContextItem* read(const Arguments& arguments, std::size_t index)
    {
        return slot_item_or_null(arguments, index);
    }
    static void write(Arguments& arguments, ContextItem* result) { slot<ValueITEM>(arguments, 0).set(result); }
};

template <>
struct bound_type<ContextItem> {
    static constexpr Type code = Type::ITEM;
    static ContextItem& read(const Arguments& arguments, std::size_t index) { return slot_item(arguments, index); }
};

template <>
struct bound_type<ValuePtr> {
    static constexpr Type code = Type::ANY;
    static ValuePtr read(const Arguments& arguments, std::size_t index)
    {
        if (index >= arguments.size())
            throw_missing_slot(index, arguments.size());
        return arguments[index];
    }
    static void write(Arguments& arguments, ValuePtr&& result) { arguments[0] = std::move(result); }
};

template <typename T>
using bound = bound_type<std::remove_cvref_t<T>>;

// The types a scalar entry passes, and the member of a Scalar that holds each.
template <typename T>
constexpr bool is_scalar = std::is_same_v<T, std::int32_t> || std::is_same_v<T, float> || std::is_same_v<T, bool>;

template <typename T>
T& scalar_member(Scalar& slot)
{
    if constexpr (std::is_same_v<T, std::int32_t>)
        return slot.i;
    else if constexpr (std::is_same_v<T, float>)
        return slot.f;
    else
        return slot.b;
}

template <typename R, typename F, typename... A, std::size_t... I>
void run_scalar(void* callable, Scalar* slots, std::index_sequence<I...>)
{
    F& target = *static_cast<F*>(callable);
    if constexpr (std::is_void_v<R>) {
        target(scalar_member<std::remove_cvref_t<A>>(slots[I])...);
    } else {
        using Result = std::remove_cvref_t<R>;
        scalar_member<Result>(slots[0]) = target(scalar_member<std::remove_cvref_t<A>>(slots[1 + I])...);
    }
}

template <typename F>
struct callable_traits : callable_traits<decltype(&F::operator())> {
};
template <typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...) const> {
    using result = R;
    using parameters = std::tuple<A...>;
    static constexpr bool is_const = true;
};
template <typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...)> {
    using result = R;
    using parameters = std::tuple<A...>;
    static constexpr bool is_const = false;
};

template <typename R, typename F, typename... A, std::size_t... I>
Function bind_function(std::string name, F callable, std::index_sequence<I...>)
{
    constexpr bool returns = !std::is_void_v<R>;
    constexpr std::size_t first = returns ? 1 : 0;
    Function function;
    function.name = std::move(name);
    function.returns = returns;
    if constexpr (returns)
        function.signature.push_back(bound<R>::code);
    (function.signature.push_back(bound<A>::code), ...);
    const auto run = [](F& target, Arguments& arguments) {
        require_slots(arguments, first + sizeof...(A));
        if constexpr (returns) {
            // Check the result slot before the work is done.
            if constexpr (bound<R>::code != Type::ANY)
                slot<typename bound<R>::V>(arguments, 0);
            bound<R>::write(arguments, target(bound<A>::read(arguments, first + I)...));
        } else {
            target(bound<A>::read(arguments, first + I)...);
        }
    };
    // A callable that changes on its calls keeps one entry, so that copies of the record keep
    // their own state; one that cannot is shared by both entries and by copies, which no one
    // can tell from copies of it.
    constexpr bool scalar = callable_traits<F>::is_const &&
        (std::is_void_v<R> || is_scalar<std::remove_cvref_t<R>>)&&(is_scalar<std::remove_cvref_t<A>> && ...);
    if constexpr (scalar) {
        auto shared = std::make_shared<F>(std::move(callable));
        function.scalar.run = [](void* target, Scalar* slots) {
            run_scalar<R, F, A...>(target, slots, std::index_sequence<I...>{});
        };
        function.scalar.callable = shared;
        function.call = [shared = std::move(shared), run](Arguments& arguments) { run(*shared, arguments); };
    } else {
        function.call = [callable = std::move(callable), run](Arguments& arguments) mutable {
            run(callable, arguments);
        };
    }
    return function;
}

template <typename R, typename F, typename Tuple>
struct binder;
template <typename R, typename F, typename... A>
struct binder<R, F, std::tuple<A...>> {
    static Function make(std::string name, F callable)
    {
        return bind_function<R, F, A...>(std::move(name), std::move(callable), std::index_sequence_for<A...>{});
    }
};

} // namespace detail

/// A Function named `name` over a lambda or other callable object with one call operator.
template <typename F>
Function bind(std::string name, F callable)
{
    using traits = detail::callable_traits<std::decay_t<F>>;
    return detail::binder<typename traits::result, std::decay_t<F>, typename traits::parameters>::make(
        std::move(name), std::move(callable));
}

} // namespace com::Reflection
