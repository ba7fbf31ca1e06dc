#pragma once
// Builds a Function record from a typed callable, so that registrations need not read slots
// by hand. Parameter and result types map to codes as follows:
//   a payload type (bool, std::int32_t, float, glm::vec3, std::string, ...)  -> its value class
//   com::ContextItem*                                                       -> ITEM (may be null)
//   com::ContextItem&                                                       -> ITEM (NullError when null)
//   com::Reflection::ValuePtr                                               -> ANY
// A void result makes a function without result. The generated callable checks the vector's
// length and every slot's class before it touches a payload, and throws TypeError otherwise.

#include <cstddef>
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

template <typename F>
struct callable_traits : callable_traits<decltype(&F::operator())> {
};
template <typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...) const> {
    using result = R;
    using parameters = std::tuple<A...>;
};
template <typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...)> {
    using result = R;
    using parameters = std::tuple<A...>;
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
    function.call = [callable = std::move(callable)](Arguments& arguments) mutable {
        require_slots(arguments, first + sizeof...(A));
        if constexpr (returns) {
            // Check the result slot before the work is done.
            if constexpr (bound<R>::code != Type::ANY)
                slot<typename bound<R>::V>(arguments, 0);
            bound<R>::write(arguments, callable(bound<A>::read(arguments, first + I)...));
        } else {
            callable(bound<A>::read(arguments, first + I)...);
        }
    };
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
