#pragma once

// Counts the GL calls the engine makes while it lives: the entry points a frame uses are
// replaced by counting forwarders and put back at the end. Entry points are resolved on their
// first call, so one frame should be drawn before counting starts.

#include <cstdint>
#include <type_traits>

#include <epoxy/gl.h>

namespace gl_testing {

namespace detail {

inline std::int64_t gl_calls = 0;

template <auto* Entry, typename F>
struct Forwarder;
template <auto* Entry, typename R, typename... A>
struct Forwarder<Entry, R(EPOXY_CALLSPEC*)(A...)> {
    static inline R(EPOXY_CALLSPEC* real)(A...) = nullptr;
    static R EPOXY_CALLSPEC call(A... args)
    {
        ++gl_calls;
        return real(args...);
    }
    static void install()
    {
        real = *Entry;
        *Entry = &call;
    }
    static void remove() { *Entry = real; }
};

template <auto*... Entries>
struct CountedEntries {
    static void install() { (Forwarder<Entries, std::remove_reference_t<decltype(*Entries)>>::install(), ...); }
    static void remove() { (Forwarder<Entries, std::remove_reference_t<decltype(*Entries)>>::remove(), ...); }
};

// What the renderer, the shaders, the buffers and the UI call while drawing.
using FrameEntries =
    CountedEntries<&epoxy_glUseProgram, &epoxy_glBindVertexArray, &epoxy_glDrawElements, &epoxy_glDrawArrays,
                   &epoxy_glGetError, &epoxy_glGetIntegerv, &epoxy_glUniform1i, &epoxy_glUniform1f, &epoxy_glUniform2fv,
                   &epoxy_glUniform3f, &epoxy_glUniform3fv, &epoxy_glUniform4fv, &epoxy_glUniformMatrix2fv,
                   &epoxy_glUniformMatrix3fv, &epoxy_glUniformMatrix4fv, &epoxy_glGetUniformLocation,
                   &epoxy_glBindTexture, &epoxy_glActiveTexture, &epoxy_glScissor, &epoxy_glEnable, &epoxy_glDisable,
                   &epoxy_glBlendFunc, &epoxy_glDepthMask, &epoxy_glCullFace, &epoxy_glBindFramebuffer,
                   &epoxy_glViewport, &epoxy_glClear, &epoxy_glClearColor, &epoxy_glBindBuffer, &epoxy_glBufferData,
                   &epoxy_glBufferSubData, &epoxy_glBindBufferBase, &epoxy_glLineWidth, &epoxy_glDrawBuffers,
                   &epoxy_glFinish>;

} // namespace detail

class GlCallCount {
public:
    GlCallCount()
    {
        detail::gl_calls = 0;
        detail::FrameEntries::install();
    }
    ~GlCallCount() { detail::FrameEntries::remove(); }
    GlCallCount(const GlCallCount&) = delete;
    GlCallCount& operator=(const GlCallCount&) = delete;

    std::int64_t calls() const noexcept { return detail::gl_calls; }
    // The calls one run of `frame` makes.
    template <typename Frame>
    static std::int64_t of(const Frame& frame)
    {
        const GlCallCount count;
        frame();
        return count.calls();
    }
};

} // namespace gl_testing
