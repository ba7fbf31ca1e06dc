#include "gfx/point_light.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace gfx {

namespace detail {

// The larger root d of atten_quad d^2 + atten_lin d + atten_const = 25.6 m, m the brightest
// channel. Where that formula has no finite value the light's side of the threshold decides: the
// linear root without a quadratic term; 0 when it stays below the threshold at every distance
// (no root, a black light, a root behind the light); the largest float when it never falls below.
float point_light_radius(const glm::vec3& color, float atten_const, float atten_lin, float atten_quad)
{
    const float brightest = std::max({color.r, color.g, color.b});
    const float offset = atten_const - 25.6f * brightest;
    float radius = std::numeric_limits<float>::quiet_NaN();
    if (atten_quad != 0.0f)
        radius = (-atten_lin + std::sqrt(atten_lin * atten_lin - 4.0f * atten_quad * offset)) / (2.0f * atten_quad);
    else if (atten_lin != 0.0f)
        radius = -offset / atten_lin;
    if (std::isnan(radius))
        return offset > 0.0f || brightest <= 0.0f ? 0.0f : std::numeric_limits<float>::max();
    return std::clamp(radius, 0.0f, std::numeric_limits<float>::max());
}

} // namespace detail

PointLight::PointLight(const glm::vec3& color, float atten_const, float atten_lin, float atten_quad)
    : Light(color), radius_(0.0f), atten_const_(atten_const), atten_lin_(atten_lin), atten_quad_(atten_quad)
{
    radius_ = detail::point_light_radius(color, atten_const_, atten_lin_, atten_quad_);
}

PointLight::~PointLight() noexcept(false) = default;

com::ContextItem* PointLight::clone() { return new PointLight(get_color(), atten_const_, atten_lin_, atten_quad_); }

std::string PointLight::glsl_struct()
{
    return "\nstruct PointLight {\n"
           "    vec3 color, position;\n"
           "    float atten_const, atten_lin, atten_quad, radius;\n"
           "}";
}

std::string PointLight::glsl_function()
{
    return "\nvec3 calc_point_light(PointLight _light, vec3 _m_diffuse, vec3 _m_specular,\n"
           "                      vec3 _normal, vec3 _frag_pos, vec3 _view_dir)\n"
           "{\n"
           "    vec3 lightDir = normalize(_light.position - _frag_pos);\n"
           "    float diff = max(dot(_normal, lightDir), 0.0);\n"
           "    vec3 reflectDir = reflect(-lightDir, _normal);\n"
           "    float spec = pow(max(dot(_view_dir, reflectDir), 0.0), 32);\n"
           "    float distance = length(_light.position - _frag_pos);\n"
           "    float attenuation = 1.0 / (_light.atten_const + _light.atten_lin * distance + "
           "_light.atten_quad * distance * distance);\n"
           "    vec3 diffuse = diff * _m_diffuse;\n"
           "    vec3 specular = spec * _m_specular;\n"
           "    return (diffuse + specular) * attenuation * _light.color;\n"
           "}";
}

std::string PointLight::glsl_definition() { return glsl_struct() + ";" + glsl_function(); }

std::string PointLight::glsl_call(const std::string& light, const std::string& diffuse, const std::string& specular,
                                  const std::string& normal, const std::string& fragment_position,
                                  const std::string& view_direction)
{
    return detail::glsl_call_text("calc_point_light",
                                  {light, diffuse, specular, normal, fragment_position, view_direction});
}

} // namespace gfx
