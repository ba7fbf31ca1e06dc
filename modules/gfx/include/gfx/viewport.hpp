#pragma once

// A named rectangle of the window that drawing goes into. Corners are window fractions when the
// viewport is relative, else pixels; the origin is the window's lower-left corner, as in GL.

#include <string>

#include <glm/vec2.hpp>

#include "com/file.hpp"

namespace gfx {

class Viewport : public com::File {
public:
    explicit Viewport(std::string name);
    ~Viewport() noexcept(false) override;

    const glm::vec2& get_min_corner() const noexcept { return min_corner_; }
    const glm::vec2& get_max_corner() const noexcept { return max_corner_; }
    void set_min_corner(const glm::vec2& corner) noexcept { min_corner_ = corner; }
    void set_max_corner(const glm::vec2& corner) noexcept { max_corner_ = corner; }
    bool is_relative() const noexcept { return relative_; }
    void set_relative(bool relative) noexcept { relative_ = relative; }

    // In the stored units.
    glm::vec2 get_extent() const noexcept { return max_corner_ - min_corner_; }
    // In pixels of the current window.
    glm::vec2 get_absolute_min() const;
    glm::vec2 get_absolute_max() const;
    glm::vec2 get_size() const;
    // A point given in fractions of this viewport, in the stored units.
    glm::vec2 map_to_window(const glm::vec2& point) const noexcept { return min_corner_ + point * get_extent(); }

    // Makes this the GL viewport; an empty or inverted rectangle is refused before any GL call.
    void activate() const;

    com::ContextItem* clone() override;

private:
    glm::vec2 min_corner_{0.0f, 0.0f};
    glm::vec2 max_corner_{1.0f, 1.0f};
    bool relative_ = true;
};

} // namespace gfx
