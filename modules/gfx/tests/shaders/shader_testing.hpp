#pragma once

// Helpers of the shader suite: a shader over two given texts, and GL queries.

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "gfx/shader.hpp"
#include "osi/gl.hpp"

namespace shader_testing {

// Builds its program from the two texts it holds; the texts may be changed between builds.
class TextProgram : public gfx::Shader {
public:
    TextProgram(std::string vertex, std::string fragment, lighting mode = UNLIT)
        : gfx::Shader("test_shader", mode), vertex_text(std::move(vertex)), fragment_text(std::move(fragment))
    {
    }
    void build() override
    {
        if (!get_program())
            build_program(vertex_text, fragment_text);
    }
    void activate() override
    {
        ASSUMPTION(get_program() != nullptr);
        get_program()->activate();
    }
    com::ContextItem* clone() override { return nullptr; }

    std::string vertex_text;
    std::string fragment_text;
};

// A vertex stage that passes positions on unchanged.
inline std::string plain_vertex_text()
{
    return gfx::Shader::version_header() + R"(layout(location = 0) in vec3 vertex_position;
void main() { gl_Position = vec4(vertex_position, 1.0); }
)";
}

inline std::string constant_fragment_text()
{
    return gfx::Shader::version_header() + R"(out vec4 frag_color;
void main() { frag_color = vec4(1.0); }
)";
}

// Shader and program names alive among the first few hundred.
inline std::set<GLuint> live_program_names()
{
    std::set<GLuint> live;
    for (GLuint name = 1; name < 512; ++name)
        if (osi::gl_call(glIsShader, name) || osi::gl_call(glIsProgram, name))
            live.insert(name);
    return live;
}

inline GLuint current_program()
{
    GLint name = 0;
    osi::gl_call(glGetIntegerv, GL_CURRENT_PROGRAM, &name);
    return static_cast<GLuint>(name);
}

} // namespace shader_testing
