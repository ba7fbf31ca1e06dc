#pragma once

// A recipe that creates one processor later, inside the folder the receiving state chooses.

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/folder.hpp"
#include "osi/input/input_processor.hpp"

namespace osi {

namespace detail {
// How a recipe keeps an argument: decayed, with character strings copied.
template <typename A>
struct kept_argument {
    using type = std::decay_t<A>;
};
template <typename A>
requires std::is_same_v < std::decay_t<A>,
const char* > || std::is_same_v<std::decay_t<A>, char*> struct kept_argument<A> {
    using type = std::string;
};
template <typename A>
using kept_argument_t = typename kept_argument<A>::type;
} // namespace detail

template <typename T>
struct InputProcessorDescriptor {
    std::function<InputProcessor<T>*(com::Folder*)> factory;

    // Creates a P from the kept arguments, last in the given folder, at every call.
    template <typename P, typename... Args>
    static InputProcessorDescriptor create(Args&&... args)
    {
        static_assert(std::is_base_of_v<InputProcessor<T>, P>, "the processor must work on this value type");
        return InputProcessorDescriptor{
            [kept = std::tuple<detail::kept_argument_t<Args>...>(std::forward<Args>(args)...)](com::Folder* folder) {
                return std::apply(
                    [folder](const auto&... a) -> InputProcessor<T>* { return folder->push_back<P>(a...); }, kept);
            }};
    }
};

} // namespace osi
