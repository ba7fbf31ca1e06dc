#pragma once

// The render objects the benchmarks show in visual mode: each a lit or unlit object below
// {"game", name} in the objects, drawn at a frame held in the folder `name` of the game folder.

#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace com {
class Folder;
class Frame;
} // namespace com
namespace gfx {
class Buffer;
}

namespace gam::detail {

struct Visual {
    com::Folder* object = nullptr;
    com::Frame* frame = nullptr;
};

// A lit object of the buffer with the material `name`_mat of that colour, at `position`, lit by
// `light` when there is one.
Visual add_lit_visual(gfx::Buffer* buffer, const std::string& name, const glm::vec3& color, const glm::vec3& position,
                      com::Folder* light);
// A solid sphere of that radius (subdivision level 4) as a lit visual.
Visual add_sphere_visual(float radius, const std::string& name, const glm::vec3& color, const glm::vec3& position,
                         com::Folder* light);
// An unlit line object `name` of the colour whose buffer starts as the one line (p, p).
Visual add_line_visual(const std::string& name, const glm::vec3& color, const glm::vec3& p, gfx::Buffer*& buffer);

// Erases the render object (when given) and the frame folder (when named and present).
void remove_visual(com::Folder* object, const std::string& folder_name);

// Render objects with the names of their frame folders, removed together.
struct VisualList {
    std::vector<com::Folder*> objects;
    std::vector<std::string> folders;

    void add(const Visual& visual, const std::string& folder)
    {
        objects.push_back(visual.object);
        folders.push_back(folder);
    }
    void clear();
};

} // namespace gam::detail
