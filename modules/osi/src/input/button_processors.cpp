/*
 * Turns a float input value into button phases by detecting where it crosses a press point, for
 * plain, hold, tap and multi-press buttons. Each process() compares the state's stored value with
 * the incoming one; the timed kinds also add up dt in update contexts and act when a limit is
 * crossed. The behavior decides whether press, release or both perform. Parameters left at zero
 * fall back to the shared input settings.
 */
#include "osi/input/button_processors.hpp"

#include "osi/input/input_settings.hpp"
#include "osi/input/input_state.hpp"
#include "utils/assumptions.hpp"

namespace osi {

namespace {

// Adds the round's dt to a timer; true when the limit is crossed in this round.
bool reaches(float& elapsed, float dt, float limit)
{
    const float before = elapsed;
    elapsed += dt;
    // True in one round only: with a limit of 0.5, going from 0.4 to 0.6 crosses it, and the next
    // round starts beyond it. A limit of zero is never crossed.
    return limit > before && elapsed >= limit;
}

} // namespace

ButtonBehavior ButtonProcessorBase::string_to_behavior(const std::string& text)
{
    if (text == "press_only")
        return ButtonBehavior::PressOnly;
    if (text == "release_only")
        return ButtonBehavior::ReleaseOnly;
    if (text == "press_and_release")
        return ButtonBehavior::PressAndRelease;
    if (text == "hold")
        return ButtonBehavior::Hold;
    UNREACHABLE();
}

float ButtonProcessorBase::press_point() const
{
    return press_point_ != 0.0f ? press_point_ : detail::settings().button_press_threshold();
}

ButtonProcessorBase::Edges ButtonProcessorBase::edges(const InputContext<float>& context) const
{
    const float point = press_point();
    // The state must still hold the previous value here. With a point of 0.5, 0.2 before and 0.5
    // now is a press, as the point itself counts as down.
    const bool was = context.state->value() >= point;
    const bool now = context.value >= point;
    return Edges{!was && now, was && !now};
}

void ButtonProcessorBase::perform_on_press(InputContext<float>& context) const
{
    switch (behavior()) {
    case ButtonBehavior::PressOnly:
    case ButtonBehavior::PressAndRelease:
        context.perform(InputPhase::Started);
        break;
    case ButtonBehavior::Hold:
        context.perform(InputPhase::None);
        break;
    case ButtonBehavior::ReleaseOnly:
        break;
    }
}

// PressOnly and Hold performed at the press, so their release pushes waiting without performing
// again.
void ButtonProcessorBase::finish_on_release(InputContext<float>& context) const
{
    switch (behavior()) {
    case ButtonBehavior::ReleaseOnly:
    case ButtonBehavior::PressAndRelease:
        context.perform(InputPhase::Waiting);
        break;
    case ButtonBehavior::PressOnly:
    case ButtonBehavior::Hold:
        push_waiting(context);
        break;
    }
}

void ButtonProcessor::process(InputContext<float>& context)
{
    InputProcessor<float>::process(context);
    const Edges edge = edges(context);
    if (edge.pressed) {
        context.start(InputPhase::None);
        perform_on_press(context);
    } else if (edge.released) {
        finish_on_release(context);
    }
}

namespace detail {

void TimedPressProcessor::process(InputContext<float>& context)
{
    InputProcessor<float>::process(context);
    const Edges edge = edges(context);
    if (edge.pressed) {
        context.start(InputPhase::None);
        active_ = true;
    }
    // While a press is tracked, update contexts only run the clock. active_ stays set past the
    // limit unless on_limit() resets, so elapsed_ goes on growing until the release.
    if (context.is_update && active_) {
        if (reaches(elapsed_, context.dt, limit()))
            on_limit(context);
        return;
    }
    if (edge.released)
        on_release(context);
}

void TimedPressProcessor::reset()
{
    elapsed_ = 0.0f;
    active_ = false;
}

} // namespace detail

float HoldProcessor::hold_time() const { return hold_time_ != 0.0f ? hold_time_ : detail::settings().min_hold_time(); }

void HoldProcessor::on_limit(InputContext<float>& context) { perform_on_press(context); }

// Released after 0.3 of a 0.5 hold, the press is cancelled; from 0.5 on, on_limit() has already
// run and the press is finished.
void HoldProcessor::on_release(InputContext<float>& context)
{
    if (hold_time() > elapsed())
        context.cancel(InputPhase::Waiting);
    else
        finish_on_release(context);
    reset();
}

float TapProcessor::max_duration() const
{
    return max_duration_ != 0.0f ? max_duration_ : detail::settings().max_press_duration();
}

void TapProcessor::on_limit(InputContext<float>& context)
{
    // Held too long for a tap. The reset clears active_, which makes the later release do nothing.
    context.cancel(InputPhase::Waiting);
    reset();
}

void TapProcessor::on_release(InputContext<float>& context)
{
    // A release whose press timed out, or that was never seen, ends nothing.
    if (!active())
        return;
    context.perform(InputPhase::Waiting);
    reset();
}

int MultiPressProcessor::press_count() const
{
    return press_count_ != 0 ? press_count_ : detail::settings().multi_press_count();
}

// The default allows the single-press time for each press: 0.2 with three presses gives 0.6 in
// total.
float MultiPressProcessor::max_duration() const
{
    return max_duration_ != 0.0f ? max_duration_
                                 : detail::settings().max_press_duration() * static_cast<float>(press_count());
}

// The time window opens at the first press and covers the whole series. Running out cancels it if
// presses are missing; once the count is full, the last release finishes it.
void MultiPressProcessor::process(InputContext<float>& context)
{
    InputProcessor<float>::process(context);
    const Edges edge = edges(context);
    const int needed = press_count();
    if (edge.pressed) {
        if (count_ == 0)
            context.start(InputPhase::None);
        ++count_;
        if (count_ == needed)
            perform_on_press(context);
    }
    if (context.is_update && count_ > 0) {
        if (reaches(elapsed_, context.dt, max_duration()) && count_ < needed) {
            context.cancel(InputPhase::Waiting);
            reset();
        }
        return;
    }
    if (edge.released && count_ == needed) {
        finish_on_release(context);
        reset();
    }
}

void MultiPressProcessor::reset()
{
    elapsed_ = 0.0f;
    count_ = 0;
}

} // namespace osi
