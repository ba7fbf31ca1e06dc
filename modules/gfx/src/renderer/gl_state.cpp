// The renderer's GL state functions, shared with the user interface.

#include <algorithm>
#include <climits>
#include <cmath>

#include <glm/vec2.hpp>

#include "gfx/index.hpp"
#include "gfx/renderer.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/gl.hpp"

namespace gfx {

void Renderer::configure_blending(bool enable, GLenum source, GLenum destination)
{
    if (enable) {
        GL_ASSUMED(glEnable, static_cast<GLenum>(GL_BLEND));
        GL_ASSUMED(glBlendFunc, source, destination);
    } else {
        GL_ASSUMED(glDisable, static_cast<GLenum>(GL_BLEND));
    }
}

void Renderer::configure_face_culling(bool enable, GLenum face)
{
    if (enable) {
        GL_ASSUMED(glEnable, static_cast<GLenum>(GL_CULL_FACE));
        GL_ASSUMED(glCullFace, face);
    } else {
        GL_ASSUMED(glDisable, static_cast<GLenum>(GL_CULL_FACE));
    }
}

void Renderer::configure_depth_writing(bool enable)
{
    GL_ASSUMED(glDepthMask, static_cast<GLboolean>(enable ? GL_TRUE : GL_FALSE));
}

// Unchecked on purpose: the UI toggles these around every scene.
void Renderer::configure_scissor_test(bool enable)
{
    if (!enable) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const Viewport* viewport = viewport_system()->get_active_viewport();
    ASSUMPTION(viewport != nullptr);
    glEnable(GL_SCISSOR_TEST);
    const glm::vec2 size = viewport->get_size();
    glScissor(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
}

void Renderer::configure_line_width(float width)
{
    // glLineWidth refuses widths of 0 and below (and NaN) with an error that the next checked
    // call would report as its own; such a width keeps the current one.
    if (!(width > 0.0f))
        return;
    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    glLineWidth(std::min(width, range[1]));
}

} // namespace gfx
