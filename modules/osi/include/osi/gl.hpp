#pragma once

// Every GL call goes through gl_call, which reads the GL error state after the call and fails
// an invariant check on an error.

#include <type_traits>
#include <utility>

#include <epoxy/gl.h>

namespace osi {

// Reads glGetError and throws invariant_failure when it is not GL_NO_ERROR.
void check_gl_error();

template <typename F, typename... Args> decltype(auto) gl_call(F&& function, Args&&... args)
{
    if constexpr (std::is_void_v<std::invoke_result_t<F, Args...>>) {
        std::forward<F>(function)(std::forward<Args>(args)...);
        check_gl_error();
    } else {
        auto result = std::forward<F>(function)(std::forward<Args>(args)...);
        check_gl_error();
        return result;
    }
}

} // namespace osi
