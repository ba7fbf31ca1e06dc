#pragma once

// Helpers of the renderer suite: failure texts and their checking functions, GL error-check
// counts and frames.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/reflection/function.hpp"
#include "com/reflection/value.hpp"
#include "../scene/scene_testing.hpp"
#include "utils/assumptions.hpp"

namespace renderer_testing {

// Reflected calls by name, shared with the scene suite.
using scene_testing::call;
using scene_testing::child_names;
using scene_testing::item_result;
using scene_testing::item_value;

// What a failed check says: the checking operation (the function part of the text up to its
// check number) and the fixed message.
struct Failure {
    std::string site;
    std::string message;
    bool operator==(const Failure&) const = default;
};

// The failure of the given kind that `action` raises; empty when it raises none.
template <typename Kind>
Failure failure_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Kind& failure) {
        const std::string text = failure.what();
        const std::size_t open = text.find('{');
        const std::size_t lambda = text.find("::<lambda_", open);
        const std::size_t colon = text.rfind(" : ");
        return {text.substr(open + 1, lambda - open - 1), text.substr(colon + 3)};
    }
    return {};
}

inline Failure assumed(const std::string& site) { return {site, "Assumption failure."}; }
inline Failure invariant(const std::string& site) { return {site, "Invariant failure."}; }
inline Failure unreachable(const std::string& site) { return {site, "Unreachable location reached."}; }

// The message of the type error that `action` raises; empty when it raises none.
std::string type_error_of(const std::function<void()>& action);

// Counts glGetError calls while it lives: every checked GL call makes one.
class GlErrorChecks {
public:
    GlErrorChecks() : saved_(epoxy_glGetError)
    {
        glGetError(); // resolves libepoxy's pointer before it is replaced
        saved_ = epoxy_glGetError;
        real_ = saved_;
        calls = 0;
        epoxy_glGetError = [] { return ++calls, real_(); };
    }
    ~GlErrorChecks() { epoxy_glGetError = saved_; }
    GlErrorChecks(const GlErrorChecks&) = delete;
    GlErrorChecks& operator=(const GlErrorChecks&) = delete;
    static inline int calls = 0;

private:
    decltype(epoxy_glGetError) saved_;
    static inline decltype(epoxy_glGetError) real_ = nullptr;
};

// A frame in a folder of its own below "renderer_test_frames" at the root.
com::Frame* make_frame(const std::string& name, const glm::vec3& origin = glm::vec3(0.0f));

} // namespace renderer_testing
