/*
 * Defines a light that shines along one direction with no falloff, and supplies the GLSL text for
 * its struct, its diffuse and specular shading and the call to it. On the C++ side the constructor
 * and clone deal with the colour only; the direction is a member of the GLSL struct.
 */
#include "gfx/directional_light.hpp"

namespace gfx {

DirectionalLight::DirectionalLight(const glm::vec3& color) : Light(color) {}

DirectionalLight::~DirectionalLight() noexcept(false) = default;

com::ContextItem* DirectionalLight::clone() { return new DirectionalLight(get_color()); }

std::string DirectionalLight::glsl_struct()
{
    return "\nstruct DirectionalLight {\n"
           "    vec3 color, direction;\n"
           "}";
}

std::string DirectionalLight::glsl_function()
{
    // The direction points away from the light, hence the negation. Only that vector is normalized
    // here, so the normal and the view direction, which points from the surface to the eye, must
    // arrive with unit length.
    return "\nvec3 calc_directional_light(DirectionalLight _light, vec3 _m_diffuse,\n"
           "                            vec3 _m_specular, vec3 _normal, vec3 _view_dir)\n"
           "{\n"
           "    vec3 lightDir = normalize(-_light.direction);\n"
           "    float diff = max(dot(_normal, lightDir), 0.0);\n"
           "    vec3 reflectDir = reflect(-lightDir, _normal);\n"
           "    float spec = pow(max(dot(_view_dir, reflectDir), 0.0), 32);\n"
           "    vec3 diffuse = diff * _m_diffuse;\n"
           "    vec3 specular = spec * _m_specular;\n"
           "    return (diffuse + specular) * _light.color;\n"
           "}";
}

std::string DirectionalLight::glsl_definition() { return glsl_struct() + ";" + glsl_function(); }

std::string DirectionalLight::glsl_call(const std::string& light, const std::string& diffuse,
                                        const std::string& specular, const std::string& normal,
                                        const std::string& view_direction)
{
    return detail::glsl_call_text("calc_directional_light", {light, diffuse, specular, normal, view_direction});
}

} // namespace gfx
