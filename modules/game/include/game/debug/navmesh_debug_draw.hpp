#pragma once

// The debug view of one navmesh: its edges and one straight path across it.

#include <string>

#include <glm/vec3.hpp>

#include "com/item_ref.hpp"
#include "game/debug/debug_lines.hpp"

namespace nav {
class NavmeshNode;
}

namespace gam {

class NavmeshDebugDraw {
public:
    NavmeshDebugDraw(nav::NavmeshNode* navmesh, std::string name);
    NavmeshDebugDraw(const NavmeshDebugDraw&) = delete;
    NavmeshDebugDraw& operator=(const NavmeshDebugDraw&) = delete;
    ~NavmeshDebugDraw();

    // Builds the wire once; a wire that exists keeps its colour.
    void show_wire(bool on, const glm::vec3& colour);
    // Searches again at every call with on.
    void show_path(bool on, const glm::vec3& from, const glm::vec3& to);
    void draw() const;

    const DebugLines& wire() const noexcept { return wire_; }
    const DebugLines& path() const noexcept { return path_; }

private:
    nav::NavmeshNode* navmesh() const;

    com::ItemRef navmesh_;
    std::string name_;
    DebugLines wire_;
    DebugLines path_;
    bool path_shown_ = false;
};

} // namespace gam
