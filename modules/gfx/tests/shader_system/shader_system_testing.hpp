/*
 * Gives the suite short access to the shader system and the current GL program, two minimal shader
 * texts, and a shader that records how it is used. Tests compare program_name() with
 * current_program() to see whether an activation reached GL.
 */
#pragma once

// Helpers of the shader-system suite.

#include <string>

#include "gfx/index.hpp"
#include "gfx/shader.hpp"
#include "gfx/shader_system.hpp"
#include "osi/gl.hpp"

namespace shader_system_testing {

inline gfx::ShaderSystem& system() { return *gfx::shader_system(); }

inline GLuint current_program()
{
    GLint name = 0;
    osi::gl_call(glGetIntegerv, GL_CURRENT_PROGRAM, &name);
    return static_cast<GLuint>(name);
}

// Yields 0 for a shader that has not been built, the same value GL reports when no program is
// current.
inline GLuint program_name(const gfx::Shader& shader)
{
    return shader.get_program() ? shader.get_program()->get_program() : 0;
}

inline std::string plain_vertex_text()
{
    return gfx::Shader::version_header() +
        "layout(location = 0) in vec3 vertex_position;\n"
        "void main() { gl_Position = vec4(vertex_position, 1.0); }\n";
}

inline std::string constant_fragment_text()
{
    return gfx::Shader::version_header() + "out vec4 frag_color;\nvoid main() { frag_color = vec4(1.0); }\n";
}

// A shader that counts its builds and activations; `broken` makes its next build fail.
class CountingShader : public gfx::Shader {
public:
    explicit CountingShader(std::string name) : gfx::Shader(std::move(name), UNLIT) {}
    // Counts every call, including one that finds a program already there or fails to compile.
    void build() override
    {
        ++builds;
        if (get_program() == nullptr)
            build_program(plain_vertex_text(), broken ? "not glsl" : constant_fragment_text());
    }
    // Needs a successful build first, since the program is used without a check.
    void activate() override
    {
        ++activations;
        get_program()->activate();
    }
    com::ContextItem* clone() override { return nullptr; }

    int builds = 0;
    int activations = 0;
    bool broken = false;
};

} // namespace shader_system_testing
