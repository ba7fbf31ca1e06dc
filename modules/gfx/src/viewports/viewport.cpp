#include "gfx/viewport.hpp"

#include <utility>

#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

const osi::Window& window()
{
    const osi::Window* window = osi::get_window();
    ASSUMPTION(window != nullptr);
    return *window;
}

// Truncates toward zero; values beyond int's range (an infinite corner) are clamped instead of
// overflowing the conversion.
GLint truncated(float value)
{
    constexpr float low = -2147483648.0f;
    constexpr float high = 2147483520.0f; // the largest float below 2^31
    return static_cast<GLint>(value < low ? low : (value > high ? high : value));
}

} // namespace

Viewport::Viewport(std::string name) : com::File(std::move(name)) {}

Viewport::~Viewport() noexcept(false) = default;

glm::vec2 Viewport::get_absolute_min() const
{
    return relative_ ? window().to_absolute_pixels(min_corner_) : min_corner_;
}

glm::vec2 Viewport::get_absolute_max() const
{
    return relative_ ? window().to_absolute_pixels(max_corner_) : max_corner_;
}

glm::vec2 Viewport::get_size() const { return relative_ ? window().to_absolute_pixels(get_extent()) : get_extent(); }

void Viewport::activate() const
{
    // Written so that NaN corners fail as well.
    ASSUMPTION(max_corner_.x > min_corner_.x && max_corner_.y > min_corner_.y);
    const glm::vec2 low = get_absolute_min();
    const glm::vec2 size = get_absolute_max() - low;
    GL_ASSUMED(glViewport, truncated(low.x), truncated(low.y), truncated(size.x), truncated(size.y));
}

com::ContextItem* Viewport::clone()
{
    auto* copy = new Viewport(name());
    copy->min_corner_ = min_corner_;
    copy->max_corner_ = max_corner_;
    copy->relative_ = relative_;
    return copy;
}

} // namespace gfx
