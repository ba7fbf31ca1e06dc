// Compiling, linking and releasing GL programs, and the uniform uploads.

#include "gfx/detail/shader_gl.hpp"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include <epoxy/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include "osi/gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx::detail {

namespace {

// Two answers are enough, since create_opengl_shader admits no other stage before it asks for a
// name.
const char* stage_name(GLenum type) { return type == GL_VERTEX_SHADER ? "GL_VERTEX_SHADER" : "GL_FRAGMENT_SHADER"; }

// The log GL reports for a shader or a program. The reported length counts the closing NUL,
// so the text is cut at what GL actually wrote. GL errors name the caller's site.
template <typename Site, typename LengthQuery, typename LogQuery>
std::string read_build_log(Site site, GLuint name, LengthQuery length_query, LogQuery log_query,
                           const std::string& fallback)
{
    using osi::detail::checked_gl_call;
    // Starts at 0, so a query that writes nothing ends in the fallback text.
    GLint length = 0;
    checked_gl_call<assumption_failure>(site, __FILE__, __LINE__, length_query, name, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return fallback;
    std::string log(static_cast<std::size_t>(length), '\0');
    GLsizei written = 0;
    checked_gl_call<assumption_failure>(site, __FILE__, __LINE__, log_query, name, length, &written, log.data());
    // If GL reports a length of 12 for 11 characters and their NUL, written is 11 and the last
    // byte is cut. The clamp keeps a negative count from turning into a huge size in the cast.
    log.resize(static_cast<std::size_t>(std::clamp<GLsizei>(written, 0, length)));
    return log;
}

} // namespace

std::uint32_t create_opengl_shader(std::uint32_t type, const std::string& source)
{
    ASSUMPTION(type == GL_VERTEX_SHADER || type == GL_FRAGMENT_SHADER);
    ASSUMPTION(!source.empty());
    // An error left over from earlier GL calls would otherwise be blamed on the first checked call
    // below.
    ASSUMPTION(glGetError() == GL_NO_ERROR);

    const GLuint shader = GL_ASSUMED(glCreateShader, type);
    if (shader == 0)
        throw std::logic_error(std::string("Call to 'glCreateShader' with '") + stage_name(type) + "' has FAILED.");

    const char* text = source.c_str();
    // With no length array GL reads up to the NUL that c_str provides.
    GL_ASSUMED(glShaderSource, shader, 1, &text, nullptr);
    GL_ASSUMED(glCompileShader, shader);
    GLint status = GL_FALSE;
    GL_ASSUMED(glGetShaderiv, shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return shader;

    // The log belongs to the shader object, so it is read before the object is deleted.
    const std::string log =
        read_build_log([] {}, shader, glGetShaderiv, glGetShaderInfoLog,
                       std::string("Compiling shader of type ") + stage_name(type) +
                           " has FAILED. Cannot receive the error message, because the build log has negative length.");
    GL_ASSUMED(glDeleteShader, shader);

    // The source goes into the report because many texts are assembled at run time and the line
    // numbers in GL's log refer to the joined text.
    const std::string report = "Compiled shader:\n" + source + "\nError message:\n" + log + "\n";
    std::cout << report << std::flush;
    throw std::logic_error(report);
}

// The caller keeps ownership of both shaders, whether linking works or not. On success they stay
// attached, so a later glDeleteShader merely marks them and GL frees them together with the
// program.
std::uint32_t create_opengl_program(std::uint32_t vertex_shader, std::uint32_t fragment_shader)
{
    ASSUMPTION(vertex_shader != 0 && fragment_shader != 0);
    ASSUMPTION(glGetError() == GL_NO_ERROR);

    const GLuint program = GL_ASSUMED(glCreateProgram);
    if (program == 0)
        throw std::logic_error("Cannot create opengl program.");

    GL_ASSUMED(glAttachShader, program, vertex_shader);
    GL_ASSUMED(glAttachShader, program, fragment_shader);
    GL_ASSUMED(glLinkProgram, program);
    GLint status = GL_FALSE;
    GL_ASSUMED(glGetProgramiv, program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return program;

    const std::string log = read_build_log(
        [] {}, program, glGetProgramiv, glGetProgramInfoLog,
        "Linking of program has failed. Cannot receive the error message, because the build log has negative length.");
    // Detached so that the caller's own glDeleteShader can free them; the log had to be read
    // before the program goes.
    GL_ASSUMED(glDetachShader, program, vertex_shader);
    GL_ASSUMED(glDetachShader, program, fragment_shader);
    GL_ASSUMED(glDeleteProgram, program);
    throw std::logic_error(log);
}

std::int32_t layout_location(std::uint32_t program, const std::string& name)
{
    // GL answers -1 for an unknown name and also for a uniform the linker dropped as unused. Here
    // that breaks the invariant; use find_location where a uniform may be absent.
    const GLint location = GL_INVARIANT(glGetUniformLocation, program, name.c_str());
    INVARIANT(location != -1);
    return location;
}

// The glUniform calls write to the program currently in use, not to one named here, so the program
// owning the location must be activated first. This holds for each overload below. GL ignores
// location -1 without an error.
void set_uniform(std::int32_t location, std::int32_t value) { GL_INVARIANT(glUniform1i, location, value); }
void set_uniform(std::int32_t location, float value) { GL_INVARIANT(glUniform1f, location, value); }
void set_uniform(std::int32_t location, const glm::vec2& value)
{
    GL_INVARIANT(glUniform2fv, location, 1, glm::value_ptr(value));
}
void set_uniform(std::int32_t location, const glm::vec3& value)
{
    GL_INVARIANT(glUniform3fv, location, 1, glm::value_ptr(value));
}
void set_uniform(std::int32_t location, const glm::vec4& value)
{
    GL_INVARIANT(glUniform4fv, location, 1, glm::value_ptr(value));
}
void set_uniform(std::int32_t location, const glm::mat2& value)
{
    // GL_FALSE means no transposing: glm stores matrices column by column, as GL expects.
    GL_INVARIANT(glUniformMatrix2fv, location, 1, GL_FALSE, glm::value_ptr(value));
}
void set_uniform(std::int32_t location, const glm::mat3& value)
{
    GL_INVARIANT(glUniformMatrix3fv, location, 1, GL_FALSE, glm::value_ptr(value));
}
void set_uniform(std::int32_t location, const glm::mat4& value)
{
    GL_INVARIANT(glUniformMatrix4fv, location, 1, GL_FALSE, glm::value_ptr(value));
}
void set_uniform(std::int32_t location, const std::vector<glm::mat4>& values)
{
    // front() of an empty vector is undefined, so emptiness is ruled out before the pointer is
    // taken.
    ASSUMPTION(!values.empty());
    // The count is in matrices, not floats; the vector's contiguous storage lets one pointer cover
    // them.
    GL_INVARIANT(glUniformMatrix4fv, location, static_cast<GLsizei>(values.size()), GL_FALSE,
                 glm::value_ptr(values.front()));
}

ShaderGL::~ShaderGL()
{
    // A destructor cannot report; the names are gone whether or not GL complained.
    try {
        release();
    } catch (const std::logic_error&) {
    }
}

// Overwrites the ids without freeing earlier ones, so it expects an empty object;
// Shader::build_program creates a new one for each build.
void ShaderGL::compile(const std::string& vertex_text, const std::string& fragment_text)
{
    locations.clear();
    try {
        // Each id is stored as soon as it exists, so the handler frees what was made. If the
        // fragment text fails, vertex_shader is set while fragment_shader and program are still 0,
        // and release deletes the vertex shader alone.
        vertex_shader = create_opengl_shader(GL_VERTEX_SHADER, vertex_text);
        fragment_shader = create_opengl_shader(GL_FRAGMENT_SHADER, fragment_text);
        program = create_opengl_program(vertex_shader, fragment_shader);
        // The linked program no longer needs separate shader names, so they are given up here.
        release_shaders();
    } catch (...) {
        release();
        throw;
    }
}

// May be called repeatedly: each id is zeroed after its deletion and 0 is skipped, so the
// destructor does nothing more after an explicit release.
void ShaderGL::release()
{
    // Cached locations belong to the old program, and a relinked one may number its uniforms
    // differently.
    locations.clear();
    if (program != 0) {
        GL_ASSUMED(glDeleteProgram, program);
        program = 0;
    }
    release_shaders();
}

void ShaderGL::release_shaders()
{
    if (fragment_shader != 0) {
        GL_ASSUMED(glDeleteShader, fragment_shader);
        fragment_shader = 0;
    }
    if (vertex_shader != 0) {
        GL_ASSUMED(glDeleteShader, vertex_shader);
        vertex_shader = 0;
    }
}

void ShaderGL::activate() const
{
    ASSUMPTION(program != 0);
    GL_ASSUMED(glUseProgram, program);
}

bool ShaderGL::has_uniform(const std::string& name) const
{
    // A missing name is cached too, as -1, so GL is asked once per name for as long as the cache
    // lives.
    if (const auto known = locations.find(name); known != locations.end())
        return known->second != -1;
    const GLint location = GL_INVARIANT(glGetUniformLocation, program, name.c_str());
    locations.emplace(name, location);
    return location != -1;
}

std::int32_t ShaderGL::find_location(const std::string& name) const
{
    // has_uniform has just cached the location, so known_location answers from the map and its
    // invariant cannot fail on this path.
    return has_uniform(name) ? known_location(name) : -1;
}

std::int32_t ShaderGL::known_location(const std::string& name) const
{
    // A cached -1 does not count as known: the name goes on to layout_location, which treats its
    // absence as a broken invariant. Callers use this for uniforms that must exist.
    if (const auto known = locations.find(name); known != locations.end() && known->second != -1)
        return known->second;
    const std::int32_t location = layout_location(program, name);
    locations.insert_or_assign(name, location);
    return location;
}

} // namespace gfx::detail
