#pragma once

#include <string>

#include "gfx/light.hpp"

namespace gfx {

class PointLight : public Light {
public:
    PointLight(const glm::vec3& color, float atten_const, float atten_lin, float atten_quad);
    ~PointLight() noexcept(false) override;

    int get_type() const override { return point_type; }
    com::ContextItem* clone() override;

    // The distance beyond which the light counts as negligible: where its brightest channel
    // times the attenuation falls to 1/25.6. Never NaN: 0 for a light below that everywhere,
    // the largest float for one that never falls below it.
    float get_radius() const noexcept { return radius_; }
    float get_atten_const() const noexcept { return atten_const_; }
    float get_atten_lin() const noexcept { return atten_lin_; }
    float get_atten_quad() const noexcept { return atten_quad_; }

    static std::string glsl_struct();
    static std::string glsl_function();
    static std::string glsl_definition();
    static std::string glsl_call(const std::string& light, const std::string& diffuse, const std::string& specular,
                                 const std::string& normal, const std::string& fragment_position,
                                 const std::string& view_direction);

    static std::string struct_name() { return "PointLight"; }
    static std::string array_uniform_name() { return "pointLights"; }
    static std::string count_uniform_name() { return "nrPointLights"; }
    static std::string color_member_name() { return ".color"; }
    static std::string position_member_name() { return ".position"; }
    static std::string radius_member_name() { return ".radius"; }
    static std::string atten_const_member_name() { return ".atten_const"; }
    static std::string atten_lin_member_name() { return ".atten_lin"; }
    static std::string atten_quad_member_name() { return ".atten_quad"; }

private:
    float radius_;
    float atten_const_;
    float atten_lin_;
    float atten_quad_;
};

namespace detail {
float point_light_radius(const glm::vec3& color, float atten_const, float atten_lin, float atten_quad);
} // namespace detail

} // namespace gfx
