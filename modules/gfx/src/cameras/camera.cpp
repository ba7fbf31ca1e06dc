/*
 * Holds a camera's projection settings and turns them into a perspective or an orthographic
 * matrix. Both matrices start from projection_box(), which checks the settings and resolves the
 * corners. Absolute corners are used as stored; relative ones are fractions mapped through the
 * active viewport and the window at each call, so nothing is cached and a matrix follows a change
 * of either. With relative corners, a window and an active viewport must therefore exist before a
 * matrix is asked for.
 */
#include "gfx/camera.hpp"

#include <memory>

#include "com/reflection/bind.hpp"
#include "com/reflection/constructor.hpp"
#include "gfx/index.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

Camera::Camera() : com::File(default_name) {}

Camera::~Camera() noexcept(false) = default;

// Checks only the lower limit, which NaN fails too. The order of near and far is left to
// projection_box(), so both can be moved in any sequence.
void Camera::set_near(float near)
{
    ASSUMPTION(near >= min_near);
    near_ = near;
}

void Camera::set_far(float far)
{
    ASSUMPTION(far >= min_far);
    far_ = far;
}

glm::vec2 Camera::to_projection_units(const glm::vec2& point) const
{
    const Viewport* viewport = viewport_system()->get_active_viewport();
    ASSUMPTION(viewport != nullptr);
    const osi::Window* window = osi::get_window();
    ASSUMPTION(window != nullptr);
    const glm::vec2 on_window = viewport->map_to_window(point);
    // A pixel viewport already gives pixels; only fractions need the window's size.
    if (!viewport->is_relative())
        return on_window * window->get_pixel_size_in_meters();
    return window->to_absolute_meters(on_window);
}

glm::vec2 Camera::get_min_corner() const
{
    // The shift by a half puts zero in the middle: with a relative viewport covering the window,
    // corners 0 and 1 become -0.5 and 0.5 of the window, a box symmetric about the view axis.
    return relative_ ? to_projection_units(min_corner_ - glm::vec2(0.5f)) : min_corner_;
}

glm::vec2 Camera::get_max_corner() const
{
    return relative_ ? to_projection_units(max_corner_ - glm::vec2(0.5f)) : max_corner_;
}

glm::vec2 Camera::get_center() const
{
    if (!relative_)
        return (min_corner_ + max_corner_) * 0.5f;
    return to_projection_units(min_corner_ + max_corner_ - glm::vec2(0.5f));
}

Camera::Box Camera::projection_box() const
{
    // Written so that NaN fails both checks.
    ASSUMPTION(max_corner_.x > min_corner_.x && max_corner_.y > min_corner_.y);
    // Both matrices divide by f - n, so near 1 with far 1.005 is refused here.
    ASSUMPTION(near_ >= min_near && near_ <= far_ - 0.01f);
    const glm::vec2 low = get_min_corner();
    const glm::vec2 high = get_max_corner();
    return {low.x, high.x, low.y, high.y, near_, far_};
}

// Indexed as m[column][row], looking down negative z. The corners lie on the near plane, so moving
// near alone changes the field of view. With n = 1 and f = 3, m[2][2] is -2 and m[3][2] is -3: z =
// -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1 after the division by w.
glm::mat4 Camera::matrix_perspective() const
{
    const auto [l, r, b, t, n, f] = projection_box();
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f * n / (r - l);
    m[1][1] = 2.0f * n / (t - b);
    m[2][0] = (r + l) / (r - l);
    m[2][1] = (t + b) / (t - b);
    m[2][2] = -(f + n) / (f - n);
    m[2][3] = -1.0f;
    m[3][2] = -2.0f * f * n / (f - n);
    return m;
}

// Scales and shifts each axis to -1..1, with w staying 1. For l = 0 and r = 4 the scale is 0.5 and
// the shift -1, so x = 0 lands on -1 and x = 4 on 1.
glm::mat4 Camera::matrix_orthograpics() const
{
    const auto [l, r, b, t, n, f] = projection_box();
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f / (r - l);
    m[1][1] = 2.0f / (t - b);
    m[2][2] = -2.0f / (f - n);
    m[3][0] = -(r + l) / (r - l);
    m[3][1] = -(t + b) / (t - b);
    m[3][2] = -(f + n) / (f - n);
    m[3][3] = 1.0f;
    return m;
}

// Copies the stored values unresolved, so relative corners stay relative. The frame link lies
// beside the camera in its folder and is not part of the copy. A new field must be added here by
// hand.
com::ContextItem* Camera::clone()
{
    auto* copy = new Camera();
    copy->min_corner_ = min_corner_;
    copy->max_corner_ = max_corner_;
    copy->near_ = near_;
    copy->far_ = far_;
    copy->relative_ = relative_;
    copy->perspective_ = perspective_;
    return copy;
}

void Camera::register_functions()
{
    com::File::register_functions();
    register_function(com::Reflection::bind("near", [this]() { return near_; }));
    register_function(com::Reflection::bind("far", [this]() { return far_; }));
}

void __com__reflection__detail__camera_register_constructors()
{
    com::Reflection::Constructor constructor;
    constructor.name = "gfx::Camera";
    // Arguments are ignored; the new camera starts with its default settings.
    constructor.factory = [](const com::Reflection::Arguments&) -> std::unique_ptr<com::ContextItem> {
        return std::make_unique<Camera>();
    };
    com::register_constructor(constructor);
}

} // namespace gfx
