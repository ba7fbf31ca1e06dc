/*
 * Shows a navmesh's wireframe and a path across it as two sets of debug lines. The show methods
 * query the navmesh and fill or clear the lines, while draw() only presents what is there. The
 * navmesh is held as a ref and checked before each query, so a null one adds nothing.
 */
#include "game/debug/navmesh_debug_draw.hpp"

#include <utility>
#include <vector>

#include "game/debug/segments.hpp"
#include "game/index.hpp"
#include "nav/items/navmesh_node.hpp"

namespace gam {

namespace {
const glm::vec3 path_colour{1.0f, 0.4f, 0.7f};
}

NavmeshDebugDraw::NavmeshDebugDraw(nav::NavmeshNode* navmesh, std::string name) : name_(std::move(name))
{
    if (navmesh)
        navmesh_ = navmesh->ref();
}

NavmeshDebugDraw::~NavmeshDebugDraw()
{
    // Switching off clears the lines, and the remaining arguments go unused.
    show_wire(false, {});
    show_path(false, {}, {});
}

nav::NavmeshNode* NavmeshDebugDraw::navmesh() const { return static_cast<nav::NavmeshNode*>(navmesh_.get()); }

void NavmeshDebugDraw::show_wire(bool on, const glm::vec3& colour)
{
    if (!on) {
        wire_.clear();
        return;
    }
    // The wire is built once. To pick up a changed navmesh or another colour, switch it off and on
    // again.
    if (!wire_.is_empty() || !navmesh())
        return;
    std::vector<glm::vec3> lines;
    navmesh()->debug_lines(lines);
    if (lines.empty())
        return;
    wire_.configure(game_folder(), name_ + "_wire", colour, "game");
    wire_.set_lines(lines);
}

void NavmeshDebugDraw::show_path(bool on, const glm::vec3& from, const glm::vec3& to)
{
    path_shown_ = on;
    if (!on) {
        path_.clear();
        return;
    }
    if (!navmesh())
        return;
    if (path_.is_empty())
        path_.configure(game_folder(), name_ + "_path", path_colour, "game");
    // The path is searched anew at each call. A result with fewer than two points gives no
    // segments, which clears the old path.
    path_.set_lines(to_segments(navmesh()->find_path(from, to)));
}

void NavmeshDebugDraw::draw() const
{
    if (!wire_.is_empty())
        wire_.draw(1.0f);
    if (path_shown_)
        path_.draw(4.0f);
}

} // namespace gam
