// The driver facts the renderer is built on, pinned on the context the run loop makes.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "gfx/index.hpp"
#include "gfx/renderer.hpp"

namespace {

TEST(RendererDriver, ContextIsCoreFourFiveAndNotForwardCompatible)
{
    GLint major = 0, minor = 0, profile = 0, flags = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_GE(major * 10 + minor, 45);
    EXPECT_NE(profile & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    // Wide lines exist only without the forward-compatible flag.
    EXPECT_EQ(flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT, 0);
}

TEST(RendererDriver, WindowHasTwentyFourDepthBitsAndNoStencil)
{
    // The depth copy from the G-buffer's DEPTH_COMPONENT24 is legal only into the same format.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint depth = 0, stencil_kind = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &stencil_kind);
    EXPECT_EQ(depth, 24);
    EXPECT_EQ(stencil_kind, GL_NONE);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(RendererDriver, GBufferIsCompleteAtTheWindowSize)
{
    glBindFramebuffer(GL_FRAMEBUFFER, gfx::renderer()->get_gbuffer_framebuffer());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST(RendererDriver, LineWidthsReachFromOneTo255AndZeroIsAnError)
{
    GLfloat range[2] = {0.0f, 0.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    EXPECT_LE(range[0], 1.0f);
    EXPECT_GE(range[1], 255.0f);
    glLineWidth(0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    glLineWidth(1.0f);
}

} // namespace
