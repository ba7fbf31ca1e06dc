#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "com/file.hpp"
#include "nav/scene/area_types.hpp"

namespace nav {

class NavmeshConfigNode;
class NavmeshGeometry;
class NavmeshPathfinder;
struct SceneNavigation;

// One navigation mesh of a scene: builds itself from its linked geometry folder with the
// settings of the "config" beside it and the area types of its scene, and answers path queries.
class NavmeshNode : public com::File {
public:
    explicit NavmeshNode(std::string name);
    ~NavmeshNode() noexcept(false) override;

    NavmeshGeometry* geometry() const;
    void set_geometry(NavmeshGeometry* geometry);
    SceneNavigation* scene() const;
    void set_scene(SceneNavigation* scene);
    // The "config" beside the geometry folder, or null.
    NavmeshConfigNode* config() const;
    NavmeshPathfinder* pathfinder() const { return pathfinder_.get(); }

    // Rebuilds from the geometry and configuration as they are now; reports and keeps the
    // previous navmesh when there is nothing to build from.
    void generate();
    // World-space straight path, start first; empty when there is none.
    std::vector<glm::vec3> find_path(const glm::vec3& from, const glm::vec3& to) const;
    // Areas costed 0 or less are never entered; the others cost what the map says, or 1.
    std::vector<glm::vec3> find_path_filtered(const glm::vec3& from, const glm::vec3& to, const AreaCosts& costs) const;

    void debug_lines(std::vector<glm::vec3>& out) const;
    void input_geometry(std::vector<glm::vec3>& points, std::vector<std::int32_t>& indices) const;
    void area_mesh(const std::string& area, std::vector<glm::vec3>& points, std::vector<std::int32_t>& indices) const;

    void initialize() override;
    void release() override;
    void register_functions() override;

private:
    // Weak, so that an input erased by a script reads as missing instead of dangling.
    com::ItemRef geometry_;
    com::ItemRef scene_;
    std::unique_ptr<NavmeshPathfinder> pathfinder_;
};

} // namespace nav
