#pragma once

// The choice of the benchmark scene from the option "benchmark".

#include <functional>
#include <memory>
#include <string_view>

#include "game/shell/scene.hpp"

namespace gam {

// The scene the option "benchmark" names ("air_rvo", "terrain_rvo", "nav_gen",
// "nav_path_scale", "phx_net"); any other value, or none, gives the terrain path benchmark. Null when the
// chosen benchmark is not part of this build. A factory installed with set_scene_factory
// answers instead.
std::unique_ptr<Scene> make_scene();
// The same choice for a given benchmark name, without the factory.
std::unique_ptr<Scene> make_scene_named(std::string_view benchmark);

// For tests: replaces the choice above, so that the presenter drives a scene of the test's
// own; an empty factory restores the option's choice.
using SceneFactory = std::function<std::unique_ptr<Scene>()>;
void set_scene_factory(SceneFactory factory);

} // namespace gam
