#pragma once

// GLSL of the deferred lighting passes: a full-screen triangle that adds emission, ambient and
// directional light to every drawn G-buffer pixel, and instanced spheres that each add one
// point light where they cover the screen. Each call builds a fresh text.

#include <string>

namespace gfx::detail {

std::string fullscreen_triangle_vertex_source();
std::string light_volume_vertex_source();
std::string deferred_phong_fragment_source();
std::string light_volume_phong_fragment_source();
std::string deferred_pbr_fragment_source();
std::string light_volume_pbr_fragment_source();
// The Cook-Torrance terms pasted into both PBR fragment texts, which declare PI before them.
std::string pbr_functions_source();

} // namespace gfx::detail
