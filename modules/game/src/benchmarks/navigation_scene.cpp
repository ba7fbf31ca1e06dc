/*
 * Removes a navigation scene by name, overrides three navmesh settings, and turns the outcome of
 * writing a report into the run's end request.
 */
#include "game/benchmarks/navigation_scene.hpp"

#include "game/shell/run_end.hpp"
#include "nav/index.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/scene/navigation_system.hpp"
#include "nav/scene/scene_navigation.hpp"

namespace gam {

void erase_navigation_scene(const std::string& name)
{
    nav::NavigationSystem* system = nav::navigation_system();
    if (!system)
        return;
    // An unknown name ends here without effect.
    if (nav::SceneNavigation* scene = system->find_scene_nav(name))
        scene->folder()->erase(scene);
}

void use_terrain_build_settings(nav::NavmeshNode& navmesh)
{
    // The reference writes straight into the node's config, so fields not set below keep their
    // values.
    nav::NavmeshSettings& s = navmesh.config()->settings();
    s.cell_height = 0.1f;
    s.agent_climb = 2.0f;
    s.walkable_slope_angle = 60.0f;
}

void end_run_after_report(bool written) { request_end(written ? RunEnd::success : RunEnd::failure); }

} // namespace gam
