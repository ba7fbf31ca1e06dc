// A framebuffer object to draw into and read back.

#include "gl_testing/framebuffer.hpp"

#include <stdexcept>

#include "osi/gl.hpp"

namespace gl_testing {

// Two renderbuffers, RGBA8 colour and 24-bit depth, are attached to one framebuffer object, so a
// test draws off the window at a size it chooses and reads the bytes back. Construction leaves the
// object bound with its viewport set, and clear() binds it again first. The two readers bind the
// read target alone, so a draw target chosen elsewhere survives a read.
Framebuffer::Framebuffer(int width, int height) : width_(width), height_(height)
{
    osi::gl_call(glGenRenderbuffers, 1, &color_);
    osi::gl_call(glBindRenderbuffer, GL_RENDERBUFFER, color_);
    osi::gl_call(glRenderbufferStorage, GL_RENDERBUFFER, GL_RGBA8, width, height);
    osi::gl_call(glGenRenderbuffers, 1, &depth_);
    osi::gl_call(glBindRenderbuffer, GL_RENDERBUFFER, depth_);
    osi::gl_call(glRenderbufferStorage, GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    osi::gl_call(glBindRenderbuffer, GL_RENDERBUFFER, 0u);
    osi::gl_call(glGenFramebuffers, 1, &framebuffer_);
    osi::gl_call(glBindFramebuffer, GL_FRAMEBUFFER, framebuffer_);
    osi::gl_call(glFramebufferRenderbuffer, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
    osi::gl_call(glFramebufferRenderbuffer, GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    if (osi::gl_call(glCheckFramebufferStatus, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("test framebuffer is incomplete");
    bind();
}

Framebuffer::~Framebuffer()
{
    // An exception that left a destructor would end the whole test program, so it stops here.
    try {
        osi::gl_call(glBindFramebuffer, GL_FRAMEBUFFER, 0u);
        osi::gl_call(glDeleteFramebuffers, 1, &framebuffer_);
        osi::gl_call(glDeleteRenderbuffers, 1, &depth_);
        osi::gl_call(glDeleteRenderbuffers, 1, &color_);
    } catch (...) {
        // A test that failed already says more than a failing clean-up would.
    }
}

void Framebuffer::bind() const
{
    osi::gl_call(glBindFramebuffer, GL_FRAMEBUFFER, framebuffer_);
    // The viewport belongs to the context, not to the framebuffer object, so it has to be set
    // along with the binding.
    osi::gl_call(glViewport, 0, 0, width_, height_);
}

void Framebuffer::clear(const glm::vec4& color) const
{
    bind();
    osi::gl_call(glClearColor, color.r, color.g, color.b, color.a);
    osi::gl_call(glClear, GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

std::vector<std::uint8_t> Framebuffer::read_pixels() const
{
    // Four bytes per pixel, bottom row first: pixel (x, y) starts at (y * width_ + x) * 4, which
    // is byte 544 for (8, 8) in a 16 by 16 target.
    std::vector<std::uint8_t> pixels(std::size_t(width_) * std::size_t(height_) * 4u);
    osi::gl_call(glBindFramebuffer, GL_READ_FRAMEBUFFER, framebuffer_);
    // With an alignment of 8 left by other code, rows of an odd width would be padded and the read
    // would run past the vector.
    osi::gl_call(glPixelStorei, GL_PACK_ALIGNMENT, 1);
    osi::gl_call(glReadPixels, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

glm::u8vec4 Framebuffer::pixel(int x, int y) const
{
    glm::u8vec4 value{0};
    osi::gl_call(glBindFramebuffer, GL_READ_FRAMEBUFFER, framebuffer_);
    osi::gl_call(glPixelStorei, GL_PACK_ALIGNMENT, 1);
    osi::gl_call(glReadPixels, x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &value[0]);
    return value;
}

} // namespace gl_testing
