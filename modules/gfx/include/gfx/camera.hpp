#pragma once

// A projection: a rectangle on the near plane, the near and far distances, perspective or
// orthographic. A relative camera gives its rectangle in fractions of the active viewport and
// sees it at the viewport's physical size on the screen; otherwise the corners are eye-space
// units. Where the camera stands is its folder's "frame.link", not part of the camera.

#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "com/file.hpp"

namespace gfx {

class Camera : public com::File {
public:
    static inline const std::string default_name = "camera";
    static constexpr float min_near = 0.01f;
    static constexpr float min_far = 0.02f;

    Camera();
    ~Camera() noexcept(false) override;

    float get_near() const noexcept { return near_; }
    float get_far() const noexcept { return far_; }
    // Refused below min_near and min_far; neither compares near with far.
    void set_near(float near);
    void set_far(float far);
    void set_min_corner(const glm::vec2& corner) noexcept { min_corner_ = corner; }
    void set_max_corner(const glm::vec2& corner) noexcept { max_corner_ = corner; }
    const glm::vec2& get_stored_min_corner() const noexcept { return min_corner_; }
    const glm::vec2& get_stored_max_corner() const noexcept { return max_corner_; }
    bool is_relative() const noexcept { return relative_; }
    void set_relative(bool relative) noexcept { relative_ = relative; }
    bool is_perspective() const noexcept { return perspective_; }
    void set_perspective(bool perspective) noexcept { perspective_ = perspective; }

    // The corners in projection units: metres on the screen for a relative camera, centred on
    // the camera's axis.
    glm::vec2 get_min_corner() const;
    glm::vec2 get_max_corner() const;
    // For a relative camera the upper-right corner of the view, not its middle: the user
    // interface places its scenes at minus this point, which puts their origin at the view's
    // lower-left corner.
    glm::vec2 get_center() const;

    glm::mat4 matrix_perspective() const;
    glm::mat4 matrix_orthograpics() const;
    glm::mat4 matrix_projection() const { return perspective_ ? matrix_perspective() : matrix_orthograpics(); }

    com::ContextItem* clone() override;
    void register_functions() override;

private:
    // A point in fractions of the active viewport, in metres on the screen.
    glm::vec2 to_projection_units(const glm::vec2& point) const;
    // The projected box: left, right, bottom, top on the near plane, then near and far. Both
    // matrices refuse bad stored corners and bad distances first, each with its own check.
    struct Box {
        float left, right, bottom, top, near, far;
    };
    Box projection_box() const;

    glm::vec2 min_corner_{0.0f, 0.0f};
    glm::vec2 max_corner_{1.0f, 1.0f};
    float near_ = 0.25f;
    float far_ = 500.0f;
    bool relative_ = true;
    bool perspective_ = true;
};

// Makes "gfx::Camera" (no parameters) constructible by type name.
void __com__reflection__detail__camera_register_constructors();

} // namespace gfx
