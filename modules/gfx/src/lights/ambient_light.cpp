/*
 * Defines a light made of a colour alone and supplies the GLSL text that declares it, evaluates it
 * and calls that evaluation.
 */
#include "gfx/ambient_light.hpp"

namespace gfx {

AmbientLight::AmbientLight(const glm::vec3& color) : Light(color) {}

AmbientLight::~AmbientLight() noexcept(false) = default;

com::ContextItem* AmbientLight::clone() { return new AmbientLight(get_color()); }

std::string AmbientLight::glsl_struct()
{
    return "\nstruct AmbientLight {\n"
           "    vec3 color;\n"
           "}";
}

std::string AmbientLight::glsl_function()
{
    // The fixed 0.2 scales the product down: a white light on an ambient colour of 0.5 adds 0.1.
    return "\nvec3 calc_ambient_light(AmbientLight _light, vec3 _m_ambient)\n"
           "{\n"
           "    return _light.color * _m_ambient * 0.2;\n"
           "}";
}

// The struct text ends at its bare brace, so the semicolon is added here.
std::string AmbientLight::glsl_definition() { return glsl_struct() + ";" + glsl_function(); }

std::string AmbientLight::glsl_call(const std::string& light, const std::string& ambient)
{
    return detail::glsl_call_text("calc_ambient_light", {light, ambient});
}

} // namespace gfx
