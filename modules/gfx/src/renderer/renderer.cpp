/*
 * Creates and frees what the renderer owns. The constructor makes the G-buffer framebuffer and its
 * attachments, and initialize() adds two helper buffers through the buffer systems. release()
 * gives those buffers back, and the destructor deletes the GL objects.
 */
#include "gfx/renderer.hpp"

#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/detail/draw_layout.hpp"
#include "gfx/detail/layout_cache.hpp"
#include "gfx/index.hpp"
#include "osi/gl.hpp"

namespace gfx {

namespace {

const std::vector<std::string> renderer_buffers = {"renderer"};

// One bone is a mat4 of 64 bytes in the "BoneMatrices" block.
std::size_t bones_per_uniform_block()
{
    // A block of 16384 bytes holds 256 matrices, so joint indices 0 to 255 pass. If the query
    // leaves 0, the limit is 0 and gather_joint_matrices() refuses every index.
    GLint block_size = 0;
    GL_ASSUMED(glGetIntegerv, GL_MAX_UNIFORM_BLOCK_SIZE, &block_size);
    return block_size > 0 ? static_cast<std::size_t>(block_size) / sizeof(glm::mat4) : 0;
}

} // namespace

Renderer::Renderer() : com::Library(item_name())
{
    GL_ASSUMED(glGenFramebuffers, 1, &gbuffer_framebuffer);
    GL_ASSUMED(glBindFramebuffer, GL_FRAMEBUFFER, gbuffer_framebuffer);
    bone_limit = bones_per_uniform_block();
    // Needs the framebuffer generated above, as the attachments are bound to it.
    resize_fullscreen_textures();
    configure_face_culling(true, GL_BACK);
}

Renderer::~Renderer() noexcept(false)
{
    layouts.clear();
    GL_ASSUMED(glDeleteFramebuffers, 1, &gbuffer_framebuffer);
    // GL ignores the name 0 on deletion, so attachments that were never made need no test.
    for (const GLuint& texture : gbuffer_textures)
        GL_ASSUMED(glDeleteTextures, 1, &texture);
    GL_ASSUMED(glDeleteRenderbuffers, 1, &depth_renderbuffer);
}

void Renderer::initialize()
{
    com::Library::initialize();
    empty_buffer = buffer_system()->insert_buffer("empty-vao", Buffer::POINTS, renderer_buffers);
    light_sphere = buffer_generators()->insert_procedural_sphere_solid(1.0f, 5, "light-sphere", renderer_buffers);
}

void Renderer::release()
{
    // Cached records hold plain buffer pointers, so they go before the buffers are erased.
    layouts.clear();
    if (empty_buffer != nullptr)
        buffer_system()->erase_buffer(empty_buffer);
    empty_buffer = nullptr;
    if (light_sphere != nullptr)
        buffer_system()->erase_buffer(light_sphere);
    light_sphere = nullptr;
    com::Library::release();
}

com::ContextItem* Renderer::clone() { return nullptr; }

} // namespace gfx
