#pragma once

// The common part of the processors that turn a float into presses and releases.

#include <cstdint>
#include <string>

#include "osi/input/input_processor.hpp"

namespace osi {

enum class ButtonBehavior : std::int32_t {
    PressOnly = 0,
    ReleaseOnly = 1,
    PressAndRelease = 2,
    Hold = 3,
};

class ButtonProcessorBase : public InputProcessor<float> {
public:
    ButtonProcessorBase(std::string name, ButtonBehavior behavior, float press_point)
        : InputProcessor<float>(std::move(name)), press_point_(press_point), behavior_(behavior)
    {
    }

    virtual ButtonBehavior behavior() const { return behavior_; }

    // "press_only", "release_only", "press_and_release", "hold"; anything else fails.
    static ButtonBehavior string_to_behavior(const std::string& text);

    // Own press point, or the settings' threshold when it is 0.
    float press_point() const;
    // A NaN is never pressed.
    bool is_pressed(float value) const { return value >= press_point(); }
    static void push_waiting(InputContext<float>& context) { context.push_phase(InputPhase::Waiting, true); }

protected:
    // Press state of the owning state (before this context) and of the context.
    struct Edges {
        bool pressed;  // not pressed before, pressed now
        bool released; // pressed before, not pressed now
    };
    Edges edges(const InputContext<float>& context) const;
    // The steps shared by the processors when their goal is reached on a press or on a release.
    void perform_on_press(InputContext<float>& context) const;
    void finish_on_release(InputContext<float>& context) const;

private:
    float press_point_;
    ButtonBehavior behavior_;
};

} // namespace osi
