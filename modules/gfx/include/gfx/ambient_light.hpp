/*
 * Couples a light built from nothing but a colour with the static GLSL snippets and uniform names
 * that a shader needs to use such lights.
 */
#pragma once

#include <string>

#include "gfx/light.hpp"

namespace gfx {

class AmbientLight : public Light {
public:
    explicit AmbientLight(const glm::vec3& color);
    ~AmbientLight() noexcept(false) override;

    int get_type() const override { return ambient_type; }
    com::ContextItem* clone() override;

    static std::string glsl_struct();
    static std::string glsl_function();
    static std::string glsl_definition();
    static std::string glsl_call(const std::string& light, const std::string& ambient);

    static std::string struct_name() { return "AmbientLight"; }
    static std::string array_uniform_name() { return "ambientLights"; }
    static std::string count_uniform_name() { return "nrAmbientLights"; }
    // The leading dot belongs to the name, so it appends directly to an indexed element, giving
    // ambientLights[0].color.
    static std::string color_member_name() { return ".color"; }
};

} // namespace gfx
