/*
 * Two libraries create, find and erase navigation objects by name. Scenes are items in the
 * "scenes" folder under the library's own folder, so they can be made only while that folder
 * exists. Pathfinders and volume agents sit in maps the libraries own, and callers get plain
 * pointers into them. Each release() empties its map before the base class releases.
 */
#include "nav/scene/navigation_system.hpp"

#include <cstdio>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/scene/scene_navigation.hpp"
#include "nav/voxel/voxel_agent.hpp"

namespace nav {

namespace R = com::Reflection;

namespace {

template <class Map>
auto* find_in(const Map& map, const std::string& name)
{
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second.get();
}

// An object already held under the name is returned as it stands, so a second call neither
// replaces nor resets it, and pointers handed out earlier stay valid.
template <class Map>
auto* create_in(Map& map, const std::string& name)
{
    auto& slot = map[name];
    if (!slot)
        slot = std::make_unique<typename Map::mapped_type::element_type>();
    return slot.get();
}

} // namespace

NavigationSystem::NavigationSystem(std::string name) : com::Library(std::move(name)) {}
NavigationSystem::~NavigationSystem() noexcept(false) = default;

// Null while the library has no folder or that folder holds no "scenes"; both callers check for
// it.
com::Folder* NavigationSystem::scenes() const
{
    const com::Folder* nav = folder();
    return nav ? nav->find<com::Folder>("scenes") : nullptr;
}

SceneNavigation* NavigationSystem::create_scene_nav(const std::string& name)
{
    com::Folder* all = scenes();
    if (!all) {
        std::fprintf(stderr, "[nav] No folder nav/scenes: scene '%s' not created.\n", name.c_str());
        return nullptr;
    }
    return all->push_back<SceneNavigation>(name);
}

SceneNavigation* NavigationSystem::find_scene_nav(const std::string& name) const
{
    const com::Folder* all = scenes();
    return all ? all->find<SceneNavigation>(name) : nullptr;
}

NavmeshPathfinder* NavigationSystem::create_pathfinder(const std::string& name)
{
    return create_in(pathfinders_, name);
}
NavmeshPathfinder* NavigationSystem::find_pathfinder(const std::string& name) const
{
    return find_in(pathfinders_, name);
}
// Returns how many entries went, 0 for an unknown name. Pointers obtained earlier for that name
// must not be used afterwards.
std::size_t NavigationSystem::erase_pathfinder(const std::string& name) { return pathfinders_.erase(name); }

void NavigationSystem::release()
{
    pathfinders_.clear();
    com::Library::release();
}

void NavigationSystem::register_functions()
{
    com::Library::register_functions();
    // The cast gives both bindings the base item type as their result; a null scene stays null
    // through it.
    register_function(R::bind("create_scene_nav", [this](const std::string& name) {
        return static_cast<com::ContextItem*>(create_scene_nav(name));
    }));
    register_function(R::bind("find_scene_nav", [this](const std::string& name) {
        return static_cast<com::ContextItem*>(find_scene_nav(name));
    }));
}

VolumeNavigationSystem::VolumeNavigationSystem(std::string name) : com::Library(std::move(name)) {}
VolumeNavigationSystem::~VolumeNavigationSystem() noexcept(false) = default;

VolumeAgent* VolumeNavigationSystem::create_volume_agent(const std::string& name)
{
    return create_in(volume_agents_, name);
}
VolumeAgent* VolumeNavigationSystem::find_volume_agent(const std::string& name) const
{
    return find_in(volume_agents_, name);
}
std::size_t VolumeNavigationSystem::erase_volume_agent(const std::string& name) { return volume_agents_.erase(name); }

void VolumeNavigationSystem::release()
{
    volume_agents_.clear();
    com::Library::release();
}

} // namespace nav
