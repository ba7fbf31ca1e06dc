#pragma once

// Where a widget keeps the buffers it builds for itself: below its object path, so that
// same-named widgets of two scenes or two layers never share (and clear) each other's buffers.

#include <string>
#include <vector>

#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/elements/ui_element.hpp"
#include "gfx/ui/ui_system.hpp"

namespace gfx::detail {

inline std::vector<std::string> own_buffer_path(const UiElement& element, const std::string& leaf)
{
    com::Folder* scene = element.get_scene();
    std::vector<std::string> path = scene != nullptr && element.is_under(scene)
        ? ui_system()->get_scene_object_path(scene, &element)
        : std::vector<std::string>{UiSystem::scenes_folder_name, element.name()};
    if (!leaf.empty())
        path.push_back(leaf);
    return path;
}

// Generators fill a buffer once: one left at that place (by an erased widget of the same
// object path, or an earlier build) is emptied before it is filled again.
inline void empty_stale_buffer(std::vector<std::string> path, const std::string& name)
{
    path.push_back(name);
    if (auto* stale = dynamic_cast<Buffer*>(buffer_system()->get_buffers_folder()->locate(path)))
        stale->clear();
}

} // namespace gfx::detail
