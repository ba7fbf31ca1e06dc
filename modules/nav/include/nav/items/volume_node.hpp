#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "com/file.hpp"

namespace nav {

class NavmeshGeometry;
class VolumeAgent;
class VolumeConfigNode;

// One voxel volume of a scene: voxelises its linked geometry with the settings of the
// "config" beside it and answers path queries through its voxel agent.
class VolumeNode : public com::File {
public:
    explicit VolumeNode(std::string name);
    ~VolumeNode() noexcept(false) override;

    NavmeshGeometry* geometry() const;
    void set_geometry(NavmeshGeometry* geometry);
    VolumeAgent* agent() const { return agent_.get(); }
    // The "config" beside the geometry folder, or null.
    VolumeConfigNode* config() const;

    // Rebuilds the grid from the geometry as it is now; without triangles the old grid stays.
    void generate();
    std::vector<glm::vec3> find_path(const glm::vec3& start, const glm::vec3& goal) const;
    std::vector<glm::vec3> find_path_astar(const glm::vec3& start, const glm::vec3& goal) const;
    std::vector<glm::vec3> find_path_smooth(const glm::vec3& start, const glm::vec3& goal) const;
    std::vector<glm::vec3> debug_lines() const;
    std::vector<glm::vec3> path_voxels(const std::vector<glm::vec3>& path) const;

    void initialize() override;
    void release() override;
    void register_functions() override;

private:
    com::ItemRef geometry_;
    std::unique_ptr<VolumeAgent> agent_;
};

} // namespace nav
