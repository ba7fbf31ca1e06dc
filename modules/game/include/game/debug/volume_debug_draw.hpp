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
    const DebugLines& path() const noexcept { return path_; }
    const DebugLines& path_voxels() const noexcept { return path_voxels_; }
    const DebugLines& astar_path() const noexcept { return astar_; }
    const DebugLines& astar_voxels() const noexcept { return astar_voxels_; }

private:
    nav::VolumeNode* volume() const;
    // Shows `lines` in `target`, configured on first use with the suffix and colour.
    void show(DebugLines& target, const std::string& suffix, const glm::vec3& colour,
              const std::vector<glm::vec3>& lines);

    com::ItemRef volume_;
    std::string name_;
    // Declared in the order the drawer shows them; destroyed in reverse.
    DebugLines volume_wire_;
    DebugLines path_;
    DebugLines path_voxels_;
    DebugLines astar_;
    DebugLines astar_voxels_;
    bool path_shown_ = false;
    bool path_voxels_shown_ = false;
    bool astar_shown_ = false;
    bool astar_voxels_shown_ = false;
};

} // namespace gam
