#pragma once

// The navigation scene a benchmark keeps its data in, under a fixed name.

#include <string>

namespace nav {
class NavmeshNode;
}

namespace gam {

// The build settings both terrain benchmarks give the terrain's navmesh before any variant:
// cell height 0.1, climb 2.0 and walkable slope 60 degrees.
void use_terrain_build_settings(nav::NavmeshNode& navmesh);

// After a headless run's report: the end of the run, as failed when the report was not written.
void end_run_after_report(bool written);

// Erases the scene of that name with its graphs, managers and agents, when there is one (the
// managers wait for their path searches first).
void erase_navigation_scene(const std::string& name);

} // namespace gam
