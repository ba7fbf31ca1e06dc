// The shader item: its program object and the uploads of the shared uniforms.

#include "gfx/shader.hpp"

#include <epoxy/gl.h>

#include "osi/gl.hpp"

namespace gfx {

Shader::Shader(std::string name, lighting lighting_mode) : com::File(std::move(name)), lighting_mode(lighting_mode) {}

// Deletes the GL program ahead of the other members and the File base, so the GL context must
// still be current here.
Shader::~Shader() noexcept(false) { program.reset(); }

void Shader::build_program(const std::string& vertex_text, const std::string& fragment_text)
{
    // The old program goes before the new one is tried, so a failure leaves the empty object.
    program.reset();
    program = std::make_unique<detail::ShaderGL>();
    program->compile(vertex_text, fragment_text);
}

bool Shader::program_is_current() const
{
    // GL reports 0 as the current program when none is bound. Without this test a shader with no
    // linked program would compare equal to that and count as current.
    if (program == nullptr || program->get_program() == 0)
        return false;
    GLint current = 0;
    GL_INVARIANT(glGetIntegerv, GL_CURRENT_PROGRAM, &current);
    return static_cast<GLuint>(current) == program->get_program();
}

void Shader::invalidate()
{
    // Dropped before the listeners are told, so a listener that asks for the program already finds
    // none and cannot draw with the outdated one.
    program.reset();
    notify_content_changed();
}

const std::string& Shader::version_header()
{
    // Built on the first call and kept, so the returned reference stays valid. GLSL wants #version
    // ahead of any other code, so texts must begin with this header.
    static const std::string header = "#version 420 core\n";
    return header;
}

void Shader::set_camera_uniforms(const glm::mat4& view, const glm::mat4& projection, const glm::vec3& camera_pos)
{
    try_set_uniform(uniform_names::view, view);
    try_set_uniform(uniform_names::projection, projection);
    try_set_uniform(uniform_names::camera_pos, camera_pos);
}

void Shader::set_model_uniforms(const glm::mat4& model, const glm::mat4& normal_matrix)
{
    try_set_uniform(uniform_names::model, model);
    try_set_uniform(uniform_names::normal_matrix, normal_matrix);
}

void Shader::set_time(std::int32_t milliseconds)
{
    try_set_uniform(uniform_names::time_frag, milliseconds);
    try_set_uniform(uniform_names::time_vert, milliseconds);
}

} // namespace gfx
