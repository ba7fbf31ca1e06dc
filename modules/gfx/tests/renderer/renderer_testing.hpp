#pragma once

// Helpers of the renderer suite: reflected calls by name, failure texts and their checking
// functions, and a scene of materials, buffers and frames that each test builds afresh.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/reflection/function.hpp"
#include "com/reflection/value.hpp"
#include "utils/assumptions.hpp"

namespace renderer_testing {

// Calls the item's reflected function; the result slot (when it returns) comes back.
inline com::Reflection::ValuePtr call(com::ContextItem& item, const std::string& name,
                                      com::Reflection::Arguments parameters = {})
{
    const com::Reflection::Function& function = item.functions().at(name);
    com::Reflection::Arguments arguments = com::Reflection::make_arguments(function, std::move(parameters));
    com::Reflection::invoke(function, arguments);
    return function.returns ? arguments.front() : nullptr;
}

inline com::ContextItem* item_result(const com::Reflection::ValuePtr& value)
{
    return com::Reflection::value_cast<com::Reflection::ValueITEM>(value)->item();
}

inline com::Reflection::ValuePtr item_value(com::ContextItem* item) { return com::Reflection::make_item_value(item); }

// What a failed check says: the checking operation (the function part of the text up to its
// check number) and the fixed message.
struct Failure {
    std::string site;
    std::string message;
    bool operator==(const Failure&) const = default;
};

// The failure of the given kind that `action` raises; empty when it raises none.
template <typename Kind> Failure failure_of(const std::function<void()>& action)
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

inline std::vector<std::string> child_names(const com::Folder& folder)
{
    std::vector<std::string> names;
    for (const com::ContextItem* child : folder.items())
        names.push_back(child->name());
    return names;
}

} // namespace renderer_testing
