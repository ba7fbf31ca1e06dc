#pragma once
// The program window's back buffer read back after a drawn round, for the visual tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "osi/gl.hpp"

namespace game_testing {

constexpr int width = 1024, height = 768;

using Pixels = std::vector<std::array<std::uint8_t, 4>>;

// Rows from the bottom, as GL reads them.
inline Pixels window_pixels()
{
    Pixels pixels(std::size_t(width) * height);
    osi::gl_call(glBindFramebuffer, GL_READ_FRAMEBUFFER, 0u);
    osi::gl_call(glReadBuffer, static_cast<GLenum>(GL_BACK));
    osi::gl_call(glPixelStorei, GL_PACK_ALIGNMENT, 1);
    osi::gl_call(glReadPixels, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<void*>(pixels.data()));
    return pixels;
}

} // namespace game_testing
