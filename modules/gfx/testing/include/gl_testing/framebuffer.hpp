#pragma once

// An RGBA8 framebuffer object with a 24-bit depth buffer, bound with its viewport while it
// lives; pixels read back with glReadPixels (row 0 is the bottom row).

#include <cstdint>
#include <vector>

#include <glm/gtc/type_precision.hpp>
#include <glm/vec4.hpp>

namespace gl_testing {

class Framebuffer {
public:
    Framebuffer(int width, int height);
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;
    // Deletes its objects and binds the default framebuffer again.
    ~Framebuffer();

    void bind() const;
    void clear(const glm::vec4& color) const;
    // All pixels, four bytes each, row by row from the bottom.
    std::vector<std::uint8_t> read_pixels() const;
    glm::u8vec4 pixel(int x, int y) const;

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

private:
    int width_;
    int height_;
    std::uint32_t framebuffer_ = 0;
    std::uint32_t color_ = 0;
    std::uint32_t depth_ = 0;
};

} // namespace gl_testing
