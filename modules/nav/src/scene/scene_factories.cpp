// The scene operations that create its navigation items and managers and wire them up.
#include <cstdio>

#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/managers/terrain_navigation_manager.hpp"
#include "nav/managers/volume_navigation_manager.hpp"
#include "nav/scene/scene_navigation.hpp"
#include "osi/index.hpp"

namespace nav {

namespace R = com::Reflection;

namespace {

// Replan interval for managers created through reflection, because those bindings take only a
// name; C++ callers pass their own value.
constexpr float reflected_replan_interval = 0.5f;

// The folder `name` in `inputs` holding "config" and "geometry".
template <class Config>
NavmeshGeometry* create_inputs(com::Folder& inputs, const std::string& name)
{
    // Only the geometry is returned, since that is what the graph node gets linked to; the config
    // stays reachable as its sibling in the same folder.
    auto* folder = inputs.push_back<com::Folder>(name);
    folder->push_back<Config>(std::string("config"));
    return folder->push_back<NavmeshGeometry>(std::string("geometry"));
}

} // namespace

// The inputs and the node share one name but live in separate folders, so the node has to be given
// its geometry explicitly. part() throws when a folder is gone, so the result needs no null check
// for that case.
NavmeshNode* SceneNavigation::create_navmesh(const std::string& name)
{
    NavmeshGeometry* inputs = create_inputs<NavmeshConfigNode>(part(navmesh_inputs), name);
    auto* node = part(navmeshes).push_back<NavmeshNode>(name);
    node->set_geometry(inputs);
    // A navmesh node also gets the scene itself, which a volume node does not.
    node->set_scene(this);
    return node;
}

NavmeshNode* SceneNavigation::find_navmesh(const std::string& name) const
{
    return part(navmeshes).find<NavmeshNode>(name);
}

VolumeNode* SceneNavigation::create_volume_nav(const std::string& name)
{
    NavmeshGeometry* inputs = create_inputs<VolumeConfigNode>(part(volume_inputs), name);
    auto* node = part(volumes).push_back<VolumeNode>(name);
    node->set_geometry(inputs);
    return node;
}

VolumeNode* SceneNavigation::find_volume_nav(const std::string& name) const
{
    return part(volumes).find<VolumeNode>(name);
}

// The item is named "manager" whatever `name` is, because terrain_manager() and volume_manager()
// look it up by that fixed name. `name` goes only into the runner link.
template <class Manager>
Manager* SceneNavigation::create_manager(Part where, const std::string& name, float replan_interval)
{
    auto* manager = part(where).push_back<Manager>(std::string("manager"));
    // Setup comes before linking, so the manager is configured by the time the updaters can reach
    // it.
    manager->setup(replan_interval);
    link_runner(manager, name);
    return manager;
}

TerrainNavigationManager* SceneNavigation::create_terrain_manager(const std::string& name, float replan_interval)
{
    return create_manager<TerrainNavigationManager>(terrain, name, replan_interval);
}

VolumeNavigationManager* SceneNavigation::create_volume_manager(const std::string& name, float replan_interval)
{
    return create_manager<VolumeNavigationManager>(volumetric, name, replan_interval);
}

// Reads the stored reference directly instead of calling part(), which would throw.
// wait_for_searches() calls this while the scene is being torn down, when the folder may already
// be gone, and then null is the useful answer.
TerrainNavigationManager* SceneNavigation::terrain_manager() const
{
    auto* folder = static_cast<com::Folder*>(parts_[terrain].get());
    return folder ? folder->find<TerrainNavigationManager>("manager") : nullptr;
}

VolumeNavigationManager* SceneNavigation::volume_manager() const
{
    auto* folder = static_cast<com::Folder*>(parts_[volumetric].get());
    return folder ? folder->find<VolumeNavigationManager>("manager") : nullptr;
}

// The updaters folder lies outside the scene, so the link does not go away with the scene's
// children and has to be recorded for remove_runner_links(). For the name "arena" the link is
// called "arena.run". Without an updaters folder the manager still exists but gets no link.
void SceneNavigation::link_runner(com::ContextItem* manager, const std::string& name)
{
    com::Folder* updaters = osi::get_updaters();
    if (!updaters) {
        std::fprintf(stderr, "[nav] No updaters folder: the manager of scene '%s' is not run.\n", this->name().c_str());
        return;
    }
    auto* link = updaters->push_back<com::Link>(name + ".run", manager);
    runner_links_.push_back(RunnerLink{link->name(), link->ref()});
}

// Only the links this scene made, still in the updaters under their name: another link of the
// same name (another scene's) stays, and a link erased meanwhile is not touched.
void SceneNavigation::remove_runner_links()
{
    for (const RunnerLink& record : runner_links_) {
        auto* link = static_cast<com::Link*>(record.link.get());
        com::Folder* updaters = link ? link->folder() : nullptr;
        // The lookup by name must lead back to this very link, otherwise the name now belongs to
        // another item.
        if (!updaters || updaters->find(record.name) != link)
            continue;
        // A link since pointed at something outside this scene is kept; one whose target is gone,
        // or still lies under the scene, is erased.
        const com::ContextItem* target = link->target();
        if (!target || target->is_under(this))
            updaters->erase(link);
    }
    // With the records dropped, a second call does nothing.
    runner_links_.clear();
}

void SceneNavigation::register_factory_functions()
{
    // Converts each specific pointer type to the base item pointer, so all the bindings below
    // return the same type.
    const auto item = [](com::ContextItem* made) { return made; };
    register_function(
        R::bind("create_navmesh", [this, item](const std::string& name) { return item(create_navmesh(name)); }));
    register_function(
        R::bind("find_navmesh", [this, item](const std::string& name) { return item(find_navmesh(name)); }));
    register_function(
        R::bind("create_volume_nav", [this, item](const std::string& name) { return item(create_volume_nav(name)); }));
    register_function(
        R::bind("find_volume_nav", [this, item](const std::string& name) { return item(find_volume_nav(name)); }));
    register_function(R::bind("create_terrain_manager", [this, item](const std::string& name) {
        return item(create_terrain_manager(name, reflected_replan_interval));
    }));
    register_function(R::bind("create_volume_manager", [this, item](const std::string& name) {
        return item(create_volume_manager(name, reflected_replan_interval));
    }));
}

} // namespace nav
