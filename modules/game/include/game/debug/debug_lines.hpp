#pragma once

// One list of coloured line segments shown as a render object of its own, with a frame folder
// in the game's folder. Buffer and material are found again by name when the object is made
// anew, so showing and hiding the same lines costs no new GL objects.

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "com/item_ref.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com

namespace gfx {
class Buffer;
}

namespace gam {

class DebugLines {
public:
    DebugLines() = default;
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;
    ~DebugLines();

    // `folder` receives the frame folder; `name` names buffer, object and frame folder;
    // `collection` is the collection and the buffer and material folder.
    void configure(com::Folder* folder, std::string name, const glm::vec3& colour, std::string collection);
    // Two points a segment. Nothing happens before configure; an empty list clears.
    void set_lines(const std::vector<glm::vec3>& lines);
    // Removes the render object and its frame folder; nothing while there is none.
    void clear();
    // Draws the object alone at the width, over what the round drew already.
    void draw(float width) const;
    bool is_empty() const;

    com::Folder* render_object() const;
    gfx::Buffer* buffer() const;
    const std::string& name() const noexcept { return name_; }

private:
    void create();

    com::Folder* folder_ = nullptr;
    std::string name_;
    std::string collection_;
    glm::vec3 colour_{0.0f};
    // Weak: the tree may go first at shutdown.
    com::ItemRef object_;
    com::ItemRef frame_;
    com::ItemRef buffer_;
};

} // namespace gam
