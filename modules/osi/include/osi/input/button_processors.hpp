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
    // Edges need a new value.
    bool idle_update_is_noop(const InputReadState<float>&) const override { return true; }
};

namespace detail {

// A press timed over the rounds' dt until a limit: the hold and the tap processors.
class TimedPressProcessor : public ButtonProcessorBase {
public:
    using ButtonProcessorBase::ButtonProcessorBase;
    bool controls_phase() const override { return true; }
    void process(InputContext<float>& context) override;
    void reset() override;
    // Only a running press counts the rounds.
    bool idle_update_is_noop(const InputReadState<float>&) const override { return !active_; }

protected:
    virtual float limit() const = 0;
    // The limit is reached in this round while the press lasts.
    virtual void on_limit(InputContext<float>& context) = 0;
    virtual void on_release(InputContext<float>& context) = 0;
    float elapsed() const noexcept { return elapsed_; }
    bool active() const noexcept { return active_; }

private:
    float elapsed_ = 0.0f;
    bool active_ = false;
};

} // namespace detail

// Performs once a press has been held for the hold time; an earlier release cancels.
class HoldProcessor : public detail::TimedPressProcessor {
public:
    HoldProcessor(std::string name, float hold_time, ButtonBehavior behavior, float press_point)
        : TimedPressProcessor(std::move(name), behavior, press_point), hold_time_(hold_time)
    {
    }
    // Own hold time, or the settings' "min_hold_time" when it is 0.
    float hold_time() const;

private:
    float limit() const override { return hold_time(); }
    void on_limit(InputContext<float>& context) override;
    void on_release(InputContext<float>& context) override;

    float hold_time_;
};

// Performs once the press count is reached within the maximum duration.
class MultiPressProcessor : public ButtonProcessorBase {
public:
    MultiPressProcessor(std::string name, int press_count, float max_duration, ButtonBehavior behavior,
                        float press_point)
        : ButtonProcessorBase(std::move(name), behavior, press_point),
          press_count_(press_count),
          max_duration_(max_duration)
    {
    }
    bool controls_phase() const override { return true; }
    void process(InputContext<float>& context) override;
    void reset() override;
    // Only a started series counts the rounds.
    bool idle_update_is_noop(const InputReadState<float>&) const override { return count_ == 0; }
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
class TapProcessor : public detail::TimedPressProcessor {
public:
    TapProcessor(std::string name, float max_duration, float press_point)
        : TimedPressProcessor(std::move(name), ButtonBehavior::ReleaseOnly, press_point), max_duration_(max_duration)
    {
    }
    // Own duration, or the settings' "max_press_duration" when it is 0.
    float max_duration() const;

private:
    float limit() const override { return max_duration(); }
    void on_limit(InputContext<float>& context) override;
    void on_release(InputContext<float>& context) override;

    float max_duration_;
};

} // namespace osi
