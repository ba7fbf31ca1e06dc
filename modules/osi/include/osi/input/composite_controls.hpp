#pragma once

// Controls that keep a small tree of simpler controls in step with their own value: relative
// motion, analog sticks, direction pads and single touches.

#include <array>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "osi/input/detail/subscription.hpp"
#include "osi/input/input_control.hpp"
#include "osi/input/vector_controls.hpp"

namespace osi {

namespace detail {

// A vector control with four direction children of class D.
template <typename D>
class DirectionalControl : public Vector2Control {
public:
    using Vector2Control::Vector2Control;
    D* up() const noexcept { return up_; }
    D* down() const noexcept { return down_; }
    D* left() const noexcept { return left_; }
    D* right() const noexcept { return right_; }

protected:
    D* up_ = nullptr;
    D* down_ = nullptr;
    D* left_ = nullptr;
    D* right_ = nullptr;
};

} // namespace detail

// Relative motion: writes add up until the control's update announces them. "up" and "right"
// carry the positive parts of y and x, "down" and "left" the negated negative parts.
class DeltaControl : public detail::DirectionalControl<AxisControl> {
public:
    using detail::DirectionalControl<AxisControl>::DirectionalControl;
    void initialize() override;
};

// An analog stick: the value passes the dead zone, then feeds four direction buttons.
class StickControl : public detail::DirectionalControl<ButtonControl> {
public:
    using detail::DirectionalControl<ButtonControl>::DirectionalControl;
    void initialize() override;
};

// Four buttons that write (up - down, right - left) into the pad whenever one of them moves:
// the first component carries the vertical direction.
class DpadControl : public detail::DirectionalControl<ButtonControl> {
public:
    using detail::DirectionalControl<ButtonControl>::DirectionalControl;
    void initialize() override;

private:
    void write_from_buttons();

    std::vector<detail::Subscription> button_subscriptions_;
};

// One touch, spread over six child controls; its value is assembled from them.
class TouchControl : public InputControl<TouchState> {
public:
    using InputControl<TouchState>::InputControl;
    void initialize() override;
    TouchState value() const override;
    void process_context(InputContext<TouchState>& incoming) override;

    Vector2Control* position() const noexcept { return position_; }
    DeltaControl* delta() const noexcept { return delta_; }
    ButtonControl* press() const noexcept { return press_; }
    AxisControl* pressure() const noexcept { return pressure_; }
    IntegerControl* touch_id() const noexcept { return touch_id_; }
    IntegerControl* finger_id() const noexcept { return finger_id_; }

private:
    Vector2Control* position_ = nullptr;
    DeltaControl* delta_ = nullptr;
    ButtonControl* press_ = nullptr;
    AxisControl* pressure_ = nullptr;
    IntegerControl* touch_id_ = nullptr;
    IntegerControl* finger_id_ = nullptr;
    std::array<com::ItemRef, 6> child_refs_;
    // False once a script erased one of the children.
    bool children_alive() const noexcept;
};

} // namespace osi
