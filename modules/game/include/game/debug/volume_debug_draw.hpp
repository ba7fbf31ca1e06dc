#pragma once

// The debug view of one voxel volume: its free voxels, the smoothed and the A* path between two
// points, and the voxels each path passes.

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "com/item_ref.hpp"
#include "game/debug/debug_lines.hpp"

namespace nav {
class VolumeNode;
}

namespace gam {

class VolumeDebugDraw {
public:
    VolumeDebugDraw(nav::VolumeNode* volume, std::string name);
    VolumeDebugDraw(const VolumeDebugDraw&) = delete;
    VolumeDebugDraw& operator=(const VolumeDebugDraw&) = delete;
    ~VolumeDebugDraw();

    // Builds the wire once; a wire that exists keeps its colour.
    void show_volume(bool on, const glm::vec3& colour);
    // The smoothed path, and with `voxels` the voxels of the unsmoothed one.
    void show_path(bool on, const glm::vec3& from, const glm::vec3& to, bool voxels);
    // The plain A* path and, with `voxels`, its voxels.
    void show_astar(bool on, const glm::vec3& from, const glm::vec3& to, bool voxels);
    void draw() const;

    const DebugLines& volume_wire() const noexcept { return volume_wire_; }
    const DebugLines& path() const noexcept { return path_.lines; }
    const DebugLines& path_voxels() const noexcept { return path_.voxels; }
    const DebugLines& astar_path() const noexcept { return astar_.lines; }
    const DebugLines& astar_voxels() const noexcept { return astar_.voxels; }

private:
    // A path between two points and the voxels it passes, shown together.
    struct Route {
        std::string suffix;
        glm::vec3 colour;
        std::string voxels_suffix;
        glm::vec3 voxels_colour;
        // Declared path first: the voxels go first.
        DebugLines lines;
        DebugLines voxels;
        bool shown = false;
        bool voxels_shown = false;
    };

    nav::VolumeNode* volume() const;
    // Shows `lines` in `target`, configured on first use with the suffix and colour.
    void show(DebugLines& target, const std::string& suffix, const glm::vec3& colour,
              const std::vector<glm::vec3>& lines);
    // `drawn` is the path as shown, `raw` the one whose voxels are shown.
    void show_route(Route& route, bool voxels, const std::vector<glm::vec3>& drawn, const std::vector<glm::vec3>& raw);
    static void draw_route(const Route& route);

    com::ItemRef volume_;
    std::string name_;
    // Destroyed in reverse: the A* route first, the volume wire last.
    DebugLines volume_wire_;
    Route path_{"_path", {1.0f, 0.6f, 0.0f}, "_path_vox", {0.0f, 0.8f, 0.9f}, {}, {}};
    Route astar_{"_astar", {1.0f, 0.95f, 0.0f}, "_astar_vox", {0.7f, 1.0f, 0.1f}, {}, {}};
};

} // namespace gam
