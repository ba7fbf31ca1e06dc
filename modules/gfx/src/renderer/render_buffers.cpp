// The window's framebuffer and the G-buffer: six colour textures and a depth renderbuffer at
// window size, cleared at the start of a frame, whose depth can be copied into the window.

#include <glm/vec3.hpp>

#include "gfx/background.hpp"
#include "gfx/background_system.hpp"
#include "gfx/index.hpp"
#include "gfx/renderer.hpp"
#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"

namespace gfx {

namespace {

struct AttachmentFormat {
    GLint internal_format;
    GLenum type;
};

// Position and normal need signed, unclamped values; colours fit in bytes.
constexpr std::array<AttachmentFormat, Renderer::gbuffer_attachments> attachment_formats = {{
    {GL_RGBA16F, GL_FLOAT},
    {GL_RGBA16F, GL_FLOAT},
    {GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_UNSIGNED_BYTE},
    {GL_RGBA, GL_UNSIGNED_BYTE},
}};

constexpr std::array<GLenum, Renderer::gbuffer_attachments> draw_buffers = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1,
                                                                            GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
                                                                            GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5};

std::pair<std::int32_t, std::int32_t> window_size()
{
    const glm::uvec2 size = osi::get_window()->size();
    return {static_cast<std::int32_t>(size.x), static_cast<std::int32_t>(size.y)};
}

} // namespace

void Renderer::resize_fullscreen_textures()
{
    const auto [width, height] = window_size();
    if (width == gbuffer_width && height == gbuffer_height)
        return;
    // A minimised or collapsed window: zero-sized attachments could not be complete, so the
    // ones of the last real size stay until the window has an area again.
    if (width <= 0 || height <= 0)
        return;
    gbuffer_width = width;
    gbuffer_height = height;
    delete_attachments();
    GL_ASSUMED(glBindFramebuffer, GL_FRAMEBUFFER, gbuffer_framebuffer);
    make_attachments(width, height);
    ASSUMPTION(glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
    GL_ASSUMED(glBindFramebuffer, GL_FRAMEBUFFER, 0u);
}

void Renderer::delete_attachments()
{
    for (GLuint& texture : gbuffer_textures) {
        GL_ASSUMED(glDeleteTextures, 1, &texture);
        texture = 0;
    }
    GL_ASSUMED(glDeleteRenderbuffers, 1, &depth_renderbuffer);
    depth_renderbuffer = 0;
}

void Renderer::make_attachments(std::int32_t width, std::int32_t height)
{
    for (std::size_t i = 0; i < gbuffer_attachments; ++i) {
        GL_ASSUMED(glGenTextures, 1, &gbuffer_textures[i]);
        GL_ASSUMED(glBindTexture, GL_TEXTURE_2D, gbuffer_textures[i]);
        GL_ASSUMED(glTexImage2D, GL_TEXTURE_2D, 0, attachment_formats[i].internal_format, width, height, 0, GL_RGBA,
                   attachment_formats[i].type, nullptr);
        GL_ASSUMED(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        GL_ASSUMED(glTexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GL_ASSUMED(glFramebufferTexture2D, GL_FRAMEBUFFER, static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D,
                   gbuffer_textures[i], 0);
    }
    GL_ASSUMED(glDrawBuffers, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
    GL_ASSUMED(glGenRenderbuffers, 1, &depth_renderbuffer);
    GL_ASSUMED(glBindRenderbuffer, GL_RENDERBUFFER, depth_renderbuffer);
    GL_ASSUMED(glRenderbufferStorage, GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    GL_ASSUMED(glFramebufferRenderbuffer, GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_renderbuffer);
}

void Renderer::clear_render_buffers(bool deferred)
{
    if (deferred) {
        GL_ASSUMED(glBindFramebuffer, GL_FRAMEBUFFER, gbuffer_framebuffer);
        GL_ASSUMED(glClearColor, 0.0f, 0.0f, 0.0f, 0.0f);
        GL_ASSUMED(glClearDepth, 1.0);
        GL_ASSUMED(glClear, static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    }
    GL_ASSUMED(glBindFramebuffer, GL_FRAMEBUFFER, 0u);
    // Deferred frames keep the zero clear colour in the window too: the background reaches the
    // image through the full-screen lighting pass.
    if (!deferred) {
        const glm::vec3 color = background_system()->get_background()->get_color();
        GL_ASSUMED(glClearColor, color.r, color.g, color.b, 0.0f);
    }
    GL_ASSUMED(glClear, static_cast<GLbitfield>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

void Renderer::copy_depth_buffer()
{
    const auto [width, height] = window_size();
    GL_ASSUMED(glBindFramebuffer, GL_READ_FRAMEBUFFER, gbuffer_framebuffer);
    GL_ASSUMED(glBindFramebuffer, GL_DRAW_FRAMEBUFFER, 0u);
    GL_ASSUMED(glBlitFramebuffer, 0, 0, width, height, 0, 0, width, height,
               static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT), static_cast<GLenum>(GL_NEAREST));
    GL_ASSUMED(glBindFramebuffer, GL_FRAMEBUFFER, 0u);
}

} // namespace gfx
