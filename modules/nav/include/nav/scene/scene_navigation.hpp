#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "nav/scene/area_types.hpp"

namespace com {
class Frame;
}

namespace nav {

class MeshDataFile;
class NavmeshNode;
class VolumeNode;
class TerrainNavigationManager;
class VolumeNavigationManager;

// Everything of one navigation scene: its meshes, its area types, the inputs and items of its
// navmeshes and voxel volumes, and its crowd managers, which it links into the run loop.
struct SceneNavigation : public com::Folder {
    // Flag bit 0 belongs to "walkable", so registered areas have the other fifteen.
    static constexpr int max_registered_areas = 15;

    explicit SceneNavigation(std::string name);
    ~SceneNavigation() noexcept(false) override;

    // The id of the area, registered on first use with the next id and flag bit. Once the flag
    // bits are used up a new name is refused with a message and 0 is returned.
    std::uint8_t register_area(const std::string& name);
    const AreaTypes& area_types() const { return area_types_; }
    // 63 and 1 (the values of "walkable") for names never registered.
    std::uint8_t area_id(const std::string& name) const;
    std::uint16_t area_flags(const std::string& name) const;

    MeshDataFile* create_mesh_data_glb(const std::string& name, const std::vector<std::string>& path,
                                       const com::Frame* frame);
    MeshDataFile* create_mesh_data(const std::string& name, std::vector<float> vertices,
                                   std::vector<std::int32_t> indices);
    MeshDataFile* find_mesh_data(const std::string& name) const;

    NavmeshNode* create_navmesh(const std::string& name);
    NavmeshNode* find_navmesh(const std::string& name) const;
    VolumeNode* create_volume_nav(const std::string& name);
    VolumeNode* find_volume_nav(const std::string& name) const;
    // The manager is named "manager"; the run loop reaches it through the link `name`.run in
    // its updaters.
    TerrainNavigationManager* create_terrain_manager(const std::string& name, float replan_interval);
    VolumeNavigationManager* create_volume_manager(const std::string& name, float replan_interval);
    TerrainNavigationManager* terrain_manager() const;
    VolumeNavigationManager* volume_manager() const;

    // Returns once no path search of the scene's managers is running.
    void wait_for_searches() const;

    void initialize() override;
    void release() override;
    void on_folder_erase(com::Folder* folder, com::Folder* item) override;
    void register_functions() override;

private:
    enum Part {
        geometry,
        area_folders,
        navmesh_inputs,
        volume_inputs,
        navmeshes,
        volumes,
        terrain,
        volumetric,
        part_count
    };
    com::Folder& part(Part which) const;
    template <class Manager>
    Manager* create_manager(Part where, const std::string& name, float replan_interval);
    void link_runner(com::ContextItem* manager, const std::string& name);
    void remove_runner_links();
    void register_factory_functions();

    struct RunnerLink {
        std::string name;
        com::ItemRef link;
    };

    std::array<com::ItemRef, part_count> parts_;
    AreaTypes area_types_;
    std::int32_t next_area_id_ = 1;
    std::int32_t next_flag_bit_ = 1;
    std::vector<RunnerLink> runner_links_;
    bool watching_children_ = false;
};

} // namespace nav
