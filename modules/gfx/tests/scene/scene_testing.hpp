#pragma once

// Helpers of the scene suite: reflected calls by name, a window size that is restored, and
// frames to place lights and cameras with.

#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/reflection/function.hpp"
#include "com/reflection/value.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"

namespace scene_testing {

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

// Sets the window item's size for one test and puts the old one back.
class WindowSize {
public:
    explicit WindowSize(glm::uvec2 size) : saved_(osi::get_window()->size()) { osi::get_window()->set_size(size); }
    ~WindowSize() { osi::get_window()->set_size(saved_); }
    WindowSize(const WindowSize&) = delete;
    WindowSize& operator=(const WindowSize&) = delete;

private:
    glm::uvec2 saved_;
};

// A folder below the root holding a frame; with a parent, the frame follows the parent's frame.
inline com::Frame* make_frame(const std::string& name, com::Frame* parent = nullptr)
{
    com::Folder* frames = com::root()->push_back_folders({"scene_test_frames", name});
    auto* frame = frames->push_back<com::Frame>();
    if (parent != nullptr)
        frames->push_back<com::Link>(com::Frame::parent_link_name, parent);
    return frame;
}

inline std::vector<std::string> child_names(const com::Folder& folder)
{
    std::vector<std::string> names;
    for (const com::ContextItem* child : folder.items())
        names.push_back(child->name());
    return names;
}

} // namespace scene_testing
