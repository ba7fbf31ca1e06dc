#include "game/debug/volume_debug_draw.hpp"

#include <utility>

#include "game/debug/segments.hpp"
#include "game/index.hpp"
#include "nav/items/volume_node.hpp"

namespace gam {

namespace {
const glm::vec3 path_colour{1.0f, 0.6f, 0.0f};
const glm::vec3 path_voxels_colour{0.0f, 0.8f, 0.9f};
const glm::vec3 astar_colour{1.0f, 0.95f, 0.0f};
const glm::vec3 astar_voxels_colour{0.7f, 1.0f, 0.1f};
} // namespace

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
    if (!volume_wire_.is_empty() || !volume())
        return;
    const std::vector<glm::vec3> lines = volume()->debug_lines();
    if (lines.empty())
        return;
    show(volume_wire_, "_vol_wire", colour, lines);
}

void VolumeDebugDraw::show_path(bool on, const glm::vec3& from, const glm::vec3& to, bool voxels)
{
    path_shown_ = on;
    path_voxels_shown_ = on && voxels;
    if (!on) {
        path_.clear();
        path_voxels_.clear();
        return;
    }
    if (!volume())
        return;
    const std::vector<glm::vec3> raw = volume()->find_path(from, to);
    show(path_, "_path", path_colour, to_segments(volume()->find_path_smooth(from, to)));
    if (voxels)
        show(path_voxels_, "_path_vox", path_voxels_colour, volume()->path_voxels(raw));
    else
        path_voxels_.clear();
}

void VolumeDebugDraw::show_astar(bool on, const glm::vec3& from, const glm::vec3& to, bool voxels)
{
    astar_shown_ = on;
    astar_voxels_shown_ = on && voxels;
    if (!on) {
        astar_.clear();
        astar_voxels_.clear();
        return;
    }
    if (!volume())
        return;
    const std::vector<glm::vec3> raw = volume()->find_path_astar(from, to);
    show(astar_, "_astar", astar_colour, to_segments(raw));
    if (voxels)
        show(astar_voxels_, "_astar_vox", astar_voxels_colour, volume()->path_voxels(raw));
    else
        astar_voxels_.clear();
}

void VolumeDebugDraw::draw() const
{
    volume_wire_.draw(1.0f);
    if (path_shown_)
        path_.draw(3.0f);
    if (path_voxels_shown_)
        path_voxels_.draw(1.0f);
    if (astar_shown_)
        astar_.draw(3.0f);
    if (astar_voxels_shown_)
        astar_voxels_.draw(1.0f);
}

} // namespace gam
