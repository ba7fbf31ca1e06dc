/*
 * Lets a test draw a graph into one float pixel and read the value back unclamped. A FloatPixel
 * saves the viewport and binds its framebuffer when constructed, so it must exist before
 * draw_fullscreen is called and still live when read() is. Its destructor binds framebuffer 0 and
 * restores the viewport. draw_fullscreen sets the camera and model uniforms itself; a test sets
 * its own uniforms beforehand, on the built graph.
 */
#include "nodes_testing.hpp"

#include <glm/gtc/type_ptr.hpp>

#include "gfx/buffer.hpp"

namespace nodes_testing {

FloatPixel::FloatPixel()
{
    osi::gl_call(glGetIntegerv, GLenum(GL_VIEWPORT), previous_viewport);
    osi::gl_call(glGenTextures, 1, &texture);
    osi::gl_call(glBindTexture, GLenum(GL_TEXTURE_2D), texture);
    osi::gl_call(glTexImage2D, GLenum(GL_TEXTURE_2D), 0, GLint(GL_RGBA32F), 1, 1, 0, GLenum(GL_RGBA), GLenum(GL_FLOAT),
                 nullptr);
    osi::gl_call(glGenFramebuffers, 1, &framebuffer);
    osi::gl_call(glBindFramebuffer, GLenum(GL_FRAMEBUFFER), framebuffer);
    osi::gl_call(glFramebufferTexture2D, GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
                 texture, 0);
    osi::gl_call(glViewport, 0, 0, 1, 1);
    // With depth test and blending off, the fragment's value reaches the pixel unchanged.
    osi::gl_call(glDisable, GLenum(GL_DEPTH_TEST));
    osi::gl_call(glDisable, GLenum(GL_BLEND));
    osi::gl_call(glClearColor, 0.0f, 0.0f, 0.0f, 0.0f);
    osi::gl_call(glClear, GLbitfield(GL_COLOR_BUFFER_BIT));
}

FloatPixel::~FloatPixel()
{
    osi::gl_call(glBindFramebuffer, GLenum(GL_FRAMEBUFFER), 0u);
    osi::gl_call(glDeleteFramebuffers, 1, &framebuffer);
    osi::gl_call(glDeleteTextures, 1, &texture);
    osi::gl_call(glViewport, previous_viewport[0], previous_viewport[1], previous_viewport[2], previous_viewport[3]);
}

glm::vec4 FloatPixel::read() const
{
    glm::vec4 value(0.0f);
    osi::gl_call(glReadPixels, 0, 0, 1, 1, GLenum(GL_RGBA), GLenum(GL_FLOAT), glm::value_ptr(value));
    return value;
}

void draw_fullscreen(Graph& graph, const glm::mat4& model)
{
    graph.build();
    graph.activate();
    graph.set_camera_uniforms(glm::mat4(1.0f), glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    graph.set_model_uniforms(model, glm::mat4(1.0f));
    gfx::Buffer triangle("triangle", gfx::Buffer::TRIANGLES);
    // The legs are 4 long, so the slanted edge passes through (1, 1) and the triangle covers the
    // whole square from -1 to 1.
    triangle.insert_positions({{-1, -1, 0}, {3, -1, 0}, {-1, 3, 0}});
    triangle.insert_normals(std::vector<glm::vec3>(3, glm::vec3(0, 0, 1)));
    triangle.insert_indices({0, 1, 2});
    triangle.compile();
    triangle.activate();
    osi::gl_call(glDrawElements, GLenum(GL_TRIANGLES), 3, GLenum(GL_UNSIGNED_INT), nullptr);
}

} // namespace nodes_testing
