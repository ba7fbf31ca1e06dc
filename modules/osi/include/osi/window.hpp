/*
 * Keeps what the window last reported, its size, focus and mouse flags, together with a physical
 * pixel size that turns window fractions into pixels and meters. The setters store plain values
 * and derive nothing: a new size neither raises the resized flag nor changes the pixel size, so
 * the writer has to set and clear each one itself.
 */
#pragma once

// The state of the program's window as the run loop last saw it.

#include <string>

#include <glm/vec2.hpp>

#include "com/file.hpp"

namespace osi {

class Window : public com::File {
public:
    static constexpr const char* default_name = "window";

    explicit Window(glm::uvec2 size, std::string name = default_name);

    glm::uvec2& size() noexcept { return size_; }
    const glm::uvec2& size() const noexcept { return size_; }
    bool is_resized() const noexcept { return resized_; }
    bool is_minimized() const noexcept { return minimised_; }
    bool has_keyboard_focus() const noexcept { return keyboard_focus_; }
    bool is_mouse_in_window() const noexcept { return mouse_in_window_; }
    const glm::vec2& get_pixel_size_in_meters() const noexcept { return pixel_size_; }
    void set_pixel_size_in_meters(float x, float y) noexcept { pixel_size_ = {x, y}; }

    // Takes a fraction of the window: x = 0.5 at width 1280 gives 640 pixels, which at the default
    // pixel size is 0.115 m.
    glm::vec2 to_absolute_pixels(glm::vec2 v) const noexcept { return glm::vec2(size_) * v; }
    glm::vec2 to_absolute_meters(glm::vec2 v) const noexcept { return to_absolute_pixels(v) * pixel_size_; }

    // Written by the run loop from window events.
    void set_size(glm::uvec2 size) noexcept { size_ = size; }
    void set_resized(bool value) noexcept { resized_ = value; }
    void set_minimized(bool value) noexcept { minimised_ = value; }
    void set_keyboard_focus(bool value) noexcept { keyboard_focus_ = value; }
    void set_mouse_in_window(bool value) noexcept { mouse_in_window_ = value; }

    com::ContextItem* clone() override;
    void register_functions() override;

private:
    glm::uvec2 size_;
    bool resized_ = false;
    bool minimised_ = false;
    bool keyboard_focus_ = true;
    bool mouse_in_window_ = true;
    // Default pitch of a 0.23 m by 0.13 m picture at 1280x720.
    glm::vec2 pixel_size_{0.23f / 1280.0f, 0.13f / 720.0f};
};

} // namespace osi
