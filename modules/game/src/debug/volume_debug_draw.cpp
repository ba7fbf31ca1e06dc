/*
 * Shows a volume's wireframe and two routes through it, one from the smoothed path search and one
 * from the A* search, each with optional voxel lines. The show methods query the volume and fill
 * or clear the lines, and draw() presents them without searching again. Both routes share
 * show_route(), which differs only in the points and styles it is given.
 */
#include "game/debug/volume_debug_draw.hpp"

#include <utility>

#include "game/debug/segments.hpp"
#include "game/index.hpp"
#include "nav/items/volume_node.hpp"

namespace gam {

VolumeDebugDraw::VolumeDebugDraw(nav::VolumeNode* volume, std::string name) : name_(std::move(name))
{
    if (volume)
        volume_ = volume->ref();
}

VolumeDebugDraw::~VolumeDebugDraw()
{
    show_volume(false, {});
    show_path(false, {}, {}, false);
    show_astar(false, {}, {}, false);
}

nav::VolumeNode* VolumeDebugDraw::volume() const { return static_cast<nav::VolumeNode*>(volume_.get()); }

void VolumeDebugDraw::show(DebugLines& target, const std::string& suffix, const glm::vec3& colour,
                           const std::vector<glm::vec3>& lines)
{
    // Name and colour are taken when the object is created, so they are set only while there is
    // none; a new colour has no effect on lines already shown.
    if (target.is_empty())
        target.configure(game_folder(), name_ + suffix, colour, "game");
    target.set_lines(lines);
}

void VolumeDebugDraw::show_volume(bool on, const glm::vec3& colour)
{
    if (!on) {
        volume_wire_.clear();
        return;
    }
    // Built once and kept; switch it off and on to rebuild it from the volume.
    if (!volume_wire_.is_empty() || !volume())
        return;
    const std::vector<glm::vec3> lines = volume()->debug_lines();
    if (lines.empty())
        return;
    show(volume_wire_, "_vol_wire", colour, lines);
}

// The line follows the drawn points and the voxels follow the raw ones. The volume is used without
// a check here, so callers must test it first.
void VolumeDebugDraw::show_route(Route& route, bool voxels, const std::vector<glm::vec3>& drawn,
                                 const std::vector<glm::vec3>& raw)
{
    show(route.lines, route.suffix, route.colour, to_segments(drawn));
    if (voxels)
        show(route.voxels, route.voxels_suffix, route.voxels_colour, volume()->path_voxels(raw));
    else
        route.voxels.clear();
}

void VolumeDebugDraw::show_path(bool on, const glm::vec3& from, const glm::vec3& to, bool voxels)
{
    path_.shown = on;
    // Voxels never show without their route, whatever the caller passed.
    path_.voxels_shown = on && voxels;
    if (!on) {
        path_.lines.clear();
        path_.voxels.clear();
    } else if (volume()) {
        // The line is smoothed, but the voxels come from the unsmoothed path, so two searches run
        // at each call, even with voxels off.
        show_route(path_, voxels, volume()->find_path_smooth(from, to), volume()->find_path(from, to));
    }
}

void VolumeDebugDraw::show_astar(bool on, const glm::vec3& from, const glm::vec3& to, bool voxels)
{
    astar_.shown = on;
    astar_.voxels_shown = on && voxels;
    if (!on) {
        astar_.lines.clear();
        astar_.voxels.clear();
    } else if (volume()) {
        // One search serves both uses, as this route is drawn unsmoothed.
        const std::vector<glm::vec3> raw = volume()->find_path_astar(from, to);
        show_route(astar_, voxels, raw, raw);
    }
}

void VolumeDebugDraw::draw_route(const Route& route)
{
    // A shown route may have no lines, for instance when no path was found; DebugLines::draw()
    // then returns early.
    if (route.shown)
        route.lines.draw(3.0f);
    if (route.voxels_shown)
        route.voxels.draw(1.0f);
}

void VolumeDebugDraw::draw() const
{
    // The wire needs no flag of its own, because switching it off clears it and empty lines draw
    // nothing.
    volume_wire_.draw(1.0f);
    draw_route(path_);
    draw_route(astar_);
}

} // namespace gam
