#pragma once

#include <glm/vec3.hpp>

namespace gam {

// A fully saturated colour around the hue circle, t in [0, 1): red, yellow, green, cyan,
// blue, magenta, back towards red.
glm::vec3 hue_color(float t);

} // namespace gam
