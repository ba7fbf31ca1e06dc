#pragma once

// Button processors: edges, holds, taps and multiple presses.

#include <string>

#include "osi/input/processors/button_processor_base.hpp"

namespace osi {

// Phases from press and release edges alone.
class ButtonProcessor : public ButtonProcessorBase {
public:
    explicit ButtonProcessor(std::string name, ButtonBehavior behavior, float press_point = 0.0f)
        : ButtonProcessorBase(std::move(name), behavior, press_point)
    {
    }
    bool controls_phase() const override { return true; }
    void process(InputContext<float>& context) override;
};

// Performs once a press has been held for the hold time; an earlier release cancels.
class HoldProcessor : public ButtonProcessorBase {
public:
    HoldProcessor(std::string name, float hold_time, ButtonBehavior behavior, float press_point)
        : ButtonProcessorBase(std::move(name), behavior, press_point), hold_time_(hold_time)
    {
    }
    bool controls_phase() const override { return true; }
    void process(InputContext<float>& context) override;
    void reset() override;
    // Own hold time, or the settings' "min_hold_time" when it is 0.
    float hold_time() const;

private:
    float hold_time_;
    float elapsed_ = 0.0f;
    bool active_ = false;
};

// Performs once the press count is reached within the maximum duration.
class MultiPressProcessor : public ButtonProcessorBase {
public:
    MultiPressProcessor(std::string name, int press_count, float max_duration, ButtonBehavior behavior,
                        float press_point)
        : ButtonProcessorBase(std::move(name), behavior, press_point), press_count_(press_count),
          max_duration_(max_duration)
    {
    }
    bool controls_phase() const override { return true; }
    void process(InputContext<float>& context) override;
    void reset() override;
    // Own count, or the settings' "multi_press_count" when it is 0.
    int press_count() const;
    // Own duration, or "max_press_duration" times the press count when it is 0.
    float max_duration() const;

private:
    float elapsed_ = 0.0f;
    int count_ = 0;
    int press_count_;
    float max_duration_;
};

// Performs on a release that comes before the maximum duration; a longer press cancels.
class TapProcessor : public ButtonProcessorBase {
public:
    TapProcessor(std::string name, float max_duration, float press_point)
        : ButtonProcessorBase(std::move(name), ButtonBehavior::ReleaseOnly, press_point), max_duration_(max_duration)
    {
    }
    bool controls_phase() const override { return true; }
    void process(InputContext<float>& context) override;
    void reset() override;
    // Own duration, or the settings' "max_press_duration" when it is 0.
    float max_duration() const;

private:
    float elapsed_ = 0.0f;
    bool active_ = false;
    float max_duration_;
};

} // namespace osi
