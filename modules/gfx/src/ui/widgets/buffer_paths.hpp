#pragma once

// Where a widget keeps the buffers it builds for itself: below its object path, so that
// same-named widgets of two scenes or two layers never share (and clear) each other's buffers.

#include <string>
#include <vector>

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

} // namespace gfx::detail
