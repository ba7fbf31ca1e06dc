/*
 * Publishes a window's state through bound functions and duplicates that state on clone. The
 * bindings capture this, so they read and change this one object and must not be called after it
 * is gone.
 */
#include "osi/window.hpp"

#include <utility>
#include <glm/vec2.hpp>

#include "com/reflection/bind.hpp"

namespace osi {

using com::Reflection::bind;

Window::Window(glm::uvec2 size, std::string name) : com::File(std::move(name)), size_(size) {}

com::ContextItem* Window::clone()
{
    auto* copy = new Window(size_, name());
    // The constructor takes only size and name; the remaining fields are assigned one by one, so a
    // field left out here would keep its initial value in the clone.
    copy->resized_ = resized_;
    copy->minimised_ = minimised_;
    copy->keyboard_focus_ = keyboard_focus_;
    copy->mouse_in_window_ = mouse_in_window_;
    copy->pixel_size_ = pixel_size_;
    return copy;
}

void Window::register_functions()
{
    com::File::register_functions();
    register_function(bind("size", [this]() { return glm::ivec2(size_); }));
    register_function(bind("is_resized", [this]() { return resized_; }));
    register_function(bind("is_minimized", [this]() { return minimised_; }));
    register_function(bind("has_keyboard_focus", [this]() { return keyboard_focus_; }));
    register_function(bind("is_mouse_in_window", [this]() { return mouse_in_window_; }));
    register_function(bind("pixel_size_in_meters", [this]() { return pixel_size_; }));
    register_function(bind("to_absolute_pixels", [this](const glm::vec2& v) { return to_absolute_pixels(v); }));
    register_function(bind("to_absolute_meters", [this](const glm::vec2& v) { return to_absolute_meters(v); }));
    // Stored without a range check; pixel_size_in_meters returns the new value from the next call
    // on.
    register_function(bind("set_pixel_size", [this](const glm::vec2& v) { pixel_size_ = v; }));
}

} // namespace osi
