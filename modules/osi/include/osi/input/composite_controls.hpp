#pragma once

// Controls that keep a small tree of simpler controls in step with their own value: relative
// motion, analog sticks, direction pads and single touches.

#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "osi/input/detail/subscription.hpp"
#include "osi/input/input_control.hpp"
#include "osi/input/vector_controls.hpp"

namespace osi {

// Relative motion: writes add up until the control's update announces them. "up" and "right"
// carry the positive parts of y and x, "down" and "left" the negated negative parts.
class DeltaControl : public Vector2Control {
public:
    using Vector2Control::Vector2Control;
    void initialize() override;
    AxisControl* up() const noexcept { return up_; }
    AxisControl* down() const noexcept { return down_; }
    AxisControl* left() const noexcept { return left_; }
    AxisControl* right() const noexcept { return right_; }

private:
    AxisControl* up_ = nullptr;
    AxisControl* down_ = nullptr;
    AxisControl* left_ = nullptr;
    AxisControl* right_ = nullptr;
};

// An analog stick: the value passes the dead zone, then feeds four direction buttons.
class StickControl : public Vector2Control {
public:
    using Vector2Control::Vector2Control;
    void initialize() override;
    ButtonControl* up() const noexcept { return up_; }
    ButtonControl* down() const noexcept { return down_; }
    ButtonControl* left() const noexcept { return left_; }
    ButtonControl* right() const noexcept { return right_; }

private:
    ButtonControl* up_ = nullptr;
    ButtonControl* down_ = nullptr;
    ButtonControl* left_ = nullptr;
    ButtonControl* right_ = nullptr;
};

// Four buttons that write (up - down, right - left) into the pad whenever one of them moves:
// the first component carries the vertical direction.
class DpadControl : public Vector2Control {
public:
    using Vector2Control::Vector2Control;
    void initialize() override;
    ButtonControl* up() const noexcept { return up_; }
    ButtonControl* down() const noexcept { return down_; }
    ButtonControl* left() const noexcept { return left_; }
    ButtonControl* right() const noexcept { return right_; }

private:
    void write_from_buttons();

    ButtonControl* up_ = nullptr;
    ButtonControl* down_ = nullptr;
    ButtonControl* left_ = nullptr;
    ButtonControl* right_ = nullptr;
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
    com::ItemRef children_alive_;
};

} // namespace osi
