#pragma once

// A light source's colour (and, for point lights, attenuation). A light never stands alone: its
// light folder holds it as "light" beside "frame.link", the frame that places it. Each kind also
// owns the GLSL of its lighting model (see ambient_light.hpp, directional_light.hpp,
// point_light.hpp).

#include <cstdint>
#include <initializer_list>
#include <string>

#include <glm/vec3.hpp>

#include "com/file.hpp"

namespace gfx {

class Light : public com::File {
public:
    static inline const std::string default_name = "light";

    // Kind codes of get_type.
    static constexpr int ambient_type = 0;
    static constexpr int directional_type = 1;
    static constexpr int point_type = 2;

    explicit Light(const glm::vec3& color);
    ~Light() noexcept(false) override;

    virtual int get_type() const = 0;
    const glm::vec3& get_color() const noexcept { return color_; }

private:
    glm::vec3 color_;
};

// Lights uploaded by one Shader::set_lights call, by kind.
struct LightCounts {
    std::uint32_t ambient = 0;
    std::uint32_t directional = 0;
    std::uint32_t point = 0;
};

namespace detail {
// name(arguments joined by ", "): the call text of a lighting function.
std::string glsl_call_text(const std::string& function, std::initializer_list<std::string> arguments);
} // namespace detail

// Makes "gfx::AmbientLight", "gfx::DirectionalLight" (a VEC3 colour) and "gfx::PointLight" (a
// VEC3 colour and three FLOAT attenuation terms) constructible by type name.
void __com__reflection__detail__light_register_constructors();

} // namespace gfx
