/*
 * Defines the light kind that has a direction but stores only the colour kept by its base; its
 * static functions give the kind's GLSL text and uniform names without needing a light.
 */
#pragma once

#include <string>

#include "gfx/light.hpp"

namespace gfx {

class DirectionalLight : public Light {
public:
    explicit DirectionalLight(const glm::vec3& color);
    ~DirectionalLight() noexcept(false) override;

    int get_type() const override { return directional_type; }
    com::ContextItem* clone() override;

    static std::string glsl_struct();
    static std::string glsl_function();
    static std::string glsl_definition();
    // Each argument is GLSL expression text, not a value.
    static std::string glsl_call(const std::string& light, const std::string& diffuse, const std::string& specular,
                                 const std::string& normal, const std::string& view_direction);

    static std::string struct_name() { return "DirectionalLight"; }
    static std::string array_uniform_name() { return "directionalLights"; }
    static std::string count_uniform_name() { return "nrDirectionalLights"; }
    // The leading dot lets it follow an array element directly: "directionalLights[0]" + ".color"
    // gives "directionalLights[0].color".
    static std::string color_member_name() { return ".color"; }
    static std::string direction_member_name() { return ".direction"; }
};

} // namespace gfx
