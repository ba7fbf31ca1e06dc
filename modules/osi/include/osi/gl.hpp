#pragma once

// Every GL call goes through one rule: the GL error state is read right after the call and an
// error fails a check. Two forms name the caller as the check site, so that the text tells the
// engine operation and not this helper:
//
//   GL_ASSUMED(glBindBuffer, GL_ARRAY_BUFFER, name)    error -> assumption_failure
//   GL_INVARIANT(glBindBuffer, GL_ARRAY_BUFFER, name)  error -> invariant_failure
//
// osi::gl_call(f, args...) is the invariant form for callers that need no site of their own.

#include <type_traits>
#include <utility>

#include <epoxy/gl.h>

#include "utils/assumptions.hpp"

namespace osi {

namespace detail {

template <typename Failure>
constexpr const char* gl_failure_message()
{
    if constexpr (std::is_same_v<Failure, ::assumption_failure>)
        return "Assumption failure.";
    else
        return "Invariant failure.";
}

// Reads glGetError after a call and raises Failure at the given site on an error.
template <typename Failure, typename Site>
void check_gl_error_at(Site site, const char* file, int line)
{
    if (glGetError() != GL_NO_ERROR) [[unlikely]]
        ::utils::detail::raise_check<Failure>(site, file, line, gl_failure_message<Failure>());
}

template <typename Failure, typename Site, typename F, typename... Args>
decltype(auto) checked_gl_call(Site site, const char* file, int line, F&& function, Args&&... args)
{
    if constexpr (std::is_void_v<std::invoke_result_t<F, Args...>>) {
        std::forward<F>(function)(std::forward<Args>(args)...);
        check_gl_error_at<Failure>(site, file, line);
    } else {
        auto result = std::forward<F>(function)(std::forward<Args>(args)...);
        check_gl_error_at<Failure>(site, file, line);
        return result;
    }
}

} // namespace detail

// Reads glGetError and throws invariant_failure when it is not GL_NO_ERROR.
void check_gl_error();

template <typename F, typename... Args>
decltype(auto) gl_call(F&& function, Args&&... args)
{
    return detail::checked_gl_call<::invariant_failure>([] {}, __FILE__, __LINE__, std::forward<F>(function),
                                                        std::forward<Args>(args)...);
}

} // namespace osi

#define GL_ASSUMED(...) ::osi::detail::checked_gl_call<::assumption_failure>([] {}, __FILE__, __LINE__, __VA_ARGS__)
#define GL_INVARIANT(...) ::osi::detail::checked_gl_call<::invariant_failure>([] {}, __FILE__, __LINE__, __VA_ARGS__)
