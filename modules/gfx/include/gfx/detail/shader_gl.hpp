#pragma once

// One linked GL program built from a vertex and a fragment stage of GLSL text. After a good
// compile only the program name is held: both stage objects go right after linking.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace gfx::detail {

// A compiled stage of the given type (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER). A compile error
// is printed to standard output and thrown as std::logic_error, with the source and GL's log.
std::uint32_t create_opengl_shader(std::uint32_t type, const std::string& source);
// A program linked from two compiled stages, which stay attached. A link error throws
// std::logic_error with GL's log; the program is deleted first.
std::uint32_t create_opengl_program(std::uint32_t vertex_shader, std::uint32_t fragment_shader);
// Location of an active uniform of the program (invariant failure when it has none of that name).
std::int32_t layout_location(std::uint32_t program, const std::string& name);

// Uploads into the current program; matrices in glm's column-major layout, never transposed.
void set_uniform(std::int32_t location, std::int32_t value);
void set_uniform(std::int32_t location, float value);
void set_uniform(std::int32_t location, const glm::vec2& value);
void set_uniform(std::int32_t location, const glm::vec3& value);
void set_uniform(std::int32_t location, const glm::vec4& value);
void set_uniform(std::int32_t location, const glm::mat2& value);
void set_uniform(std::int32_t location, const glm::mat3& value);
void set_uniform(std::int32_t location, const glm::mat4& value);
// At least one matrix.
void set_uniform(std::int32_t location, const std::vector<glm::mat4>& values);

class ShaderGL {
public:
    ShaderGL() = default;
    ShaderGL(const ShaderGL&) = delete;
    ShaderGL& operator=(const ShaderGL&) = delete;
    ~ShaderGL();

    // Compiles both stages and links them; on any failure every name made so far is deleted
    // and the failure passes on.
    void compile(const std::string& vertex_text, const std::string& fragment_text);
    void release();
    void release_shaders();
    // Makes the program current; it must exist.
    void activate() const;

    // Locations are asked of the driver once per name and program; they stay fixed until the
    // program goes.
    bool has_uniform(const std::string& name) const;
    // The location of an active uniform, -1 when the program has none of that name.
    std::int32_t find_location(const std::string& name) const;
    template <typename T>
    void set_uniform(const std::string& name, const T& value) const
    {
        detail::set_uniform(known_location(name), value);
    }

    std::uint32_t get_vertex_shader() const noexcept { return vertex_shader; }
    std::uint32_t get_fragment_shader() const noexcept { return fragment_shader; }
    std::uint32_t get_program() const noexcept { return program; }

private:
    // The uniform's location, which must exist.
    std::int32_t known_location(const std::string& name) const;

    mutable std::unordered_map<std::string, std::int32_t> locations;
    std::uint32_t vertex_shader = 0;
    std::uint32_t fragment_shader = 0;
    std::uint32_t program = 0;
};

} // namespace gfx::detail
