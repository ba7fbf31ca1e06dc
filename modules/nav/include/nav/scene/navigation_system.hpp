#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "com/library.hpp"

namespace nav {

class NavmeshPathfinder;
class VolumeAgent;
struct SceneNavigation;

// The service through which programs create and find navigation scenes in nav/scenes, with a
// registry of named pathfinders.
struct NavigationSystem : public com::Library {
    static constexpr const char* default_name = "navigation_system.lib";

    explicit NavigationSystem(std::string name = default_name);
    ~NavigationSystem() noexcept(false) override;

    // Inserts a new scene last in nav/scenes; a taken name fails the tree's insertion check.
    // Null (with a message) when nav/scenes is missing.
    SceneNavigation* create_scene_nav(const std::string& name);
    // Null when there is no scene of that name.
    SceneNavigation* find_scene_nav(const std::string& name) const;

    NavmeshPathfinder* create_pathfinder(const std::string& name);
    NavmeshPathfinder* find_pathfinder(const std::string& name) const;
    std::size_t erase_pathfinder(const std::string& name);

    void initialize() override {}
    void release() override;
    void register_functions() override;

private:
    com::Folder* scenes() const;

    std::unordered_map<std::string, std::unique_ptr<NavmeshPathfinder>> pathfinders_;
};

// A registry of named voxel agents. Its reflected functions are those of every file item.
struct VolumeNavigationSystem : public com::Library {
    static constexpr const char* default_name = "volume_navigation_system.lib";

    explicit VolumeNavigationSystem(std::string name = default_name);
    ~VolumeNavigationSystem() noexcept(false) override;

    VolumeAgent* create_volume_agent(const std::string& name);
    VolumeAgent* find_volume_agent(const std::string& name) const;
    std::size_t erase_volume_agent(const std::string& name);

    void initialize() override {}
    void release() override;

private:
    std::unordered_map<std::string, std::unique_ptr<VolumeAgent>> volume_agents_;
};

} // namespace nav
