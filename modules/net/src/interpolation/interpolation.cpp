/*
 * Plays a stream of stamped values a set delay behind the sender, so that there is normally a
 * later sample to blend towards. add_snapshot keeps the samples in time order and steers the
 * playback clock; update advances that clock, finds the snapshots around it and writes their
 * blend. Until a first snapshot is accepted the initial value is shown, and its presence is what
 * marks that playback has not begun. Past the newest snapshot the value is extrapolated or held.
 */
#include "net/interpolation/interpolation.hpp"

#include <algorithm>

#include "net/config.hpp"
#include "net/index.hpp"
#include "utils/assumptions.hpp"

namespace net {

using namespace com::Reflection;

namespace {

// An empty result is valid and makes blend show values as steps.
Interpolator registry_interpolator(Type type)
{
    Interpolators* registry = interpolators();
    return registry ? registry->get_interpolator(type) : Interpolator();
}

} // namespace

// The type is read from the member because the parameter has been moved from by then, so
// initial_value_ must stay declared before type_. This type is fixed from here on and decides
// which samples count.
Interpolation::Interpolation(float delay, ValuePtr initial_value)
    : initial_value_(std::move(initial_value)),
      type_(initial_value_ ? initial_value_->type() : Type::NONE),
      delay_(delay),
      stamps_(StampLimits{stamp_behind, stamp_ahead, delay, largest_stamp})
{
    ASSUMPTION(delay >= 0.0f);
    interpolator_ = registry_interpolator(type_);
}

void Interpolation::reset_interpolator() { interpolator_ = registry_interpolator(type_); }

void Interpolation::set_extrapolator(Extrapolator extrapolator, float max_extrapolation_time)
{
    extrapolator_ = std::move(extrapolator);
    max_extrapolation_time_ = max_extrapolation_time;
    extrapolation_time_ = 0.0f;
}

void Interpolation::clear_extrapolator()
{
    extrapolator_ = {};
    max_extrapolation_time_ = 0.0f;
    extrapolation_time_ = 0.0f;
}

void Interpolation::set_delay(float delay)
{
    delay_ = delay;
    // The delay doubles as the settle time, the span a strange clock must keep up before the
    // window accepts it.
    stamps_.set_settle(delay);
}

StampVerdict Interpolation::add_snapshot(double time, const ValuePtr& value)
{
    // A value of the wrong type is no sample of this clock: it may not move the window.
    if (!value || value->type() != type_)
        return StampVerdict::taken;
    const StampVerdict verdict = stamps_.admit(time, local_time_);
    if (refused(verdict))
        return verdict;
    const bool first = initial_value_ || verdict == StampVerdict::rebased;
    if (verdict == StampVerdict::rebased) {
        // What was played belongs to the old clock.
        snapshots_.clear();
        time_error_ = 0.0;
        clock_rate_ = 1.0;
        extrapolation_time_ = 0.0f;
    } else if (!snapshots_.empty() && snapshots_.back().first >= time) {
        // Stamps stay strictly ascending: a late or repeated sample is dropped, which keeps the
        // divisor in update above zero.
        return verdict;
    }
    if (first) {
        // A first sample at 10.0 with a delay of 0.1 starts playback at 9.9.
        render_time_ = time - delay_;
        initial_value_.reset();
    }
    snapshots_.emplace_back(time, value);
    if (snapshots_.size() > max_snapshots)
        snapshots_.pop_front();
    drop_old_snapshots();
    clamp_render_time(time);
    // Measured after the clamp, so a jump already corrected there does not count. A positive error
    // means playback is ahead: at time 10.0, delay 0.1 and render time 9.95 the new error is 0.05,
    // which is then smoothed with the earlier ones.
    time_error_ = error_smoothing_ * (render_time_ - (time - delay_)) + (1.0 - error_smoothing_) * time_error_;
    adjust_clock_rate(time_error_);
    return verdict;
}

// Keeps the last snapshot at or before the render time, since update blends from it. With stamps
// 1, 2 and 3 and a render time of 2.5, only 1 goes.
void Interpolation::drop_old_snapshots()
{
    while (snapshots_.size() > 1 && snapshots_[1].first <= render_time_)
        snapshots_.pop_front();
}

void Interpolation::clamp_render_time(double time)
{
    // For a newest stamp of 10.0 and a delay of 0.1 playback stays within 9.8 and 10.0. The delay
    // must not be negative, or the bounds would cross.
    render_time_ = std::clamp(render_time_, time - 2.0 * delay_, time);
}

void Interpolation::adjust_clock_rate(double error)
{
    // Errors within the tolerance leave the rate at 1, so small jitter does not change the speed;
    // beyond it playback runs slower when ahead and faster when behind.
    const double tolerance = rate_tolerance_ * static_cast<double>(config()->get_update_interval());
    if (error > tolerance)
        clock_rate_ = 1.0 - rate_step_;
    else if (error < -tolerance)
        clock_rate_ = 1.0 + rate_step_;
    else
        clock_rate_ = 1.0;
}

void Interpolation::blend(ValuePtr& out, const ValuePtr& a, const ValuePtr& b, float t)
{
    if (interpolator_) {
        interpolator_(out, a, b, t);
        return;
    }
    // No blend for this type: the earlier value stands until the later one is reached.
    out = (t >= 1.0f ? b : a)->copy();
}

void Interpolation::update(ValuePtr& out, float dt)
{
    local_time_ += static_cast<double>(dt);
    if (!out)
        return;
    if (initial_value_) {
        blend(out, initial_value_, initial_value_, 1.0f);
        return;
    }
    render_time_ += static_cast<double>(dt) * clock_rate_;
    auto found =
        std::find_if(snapshots_.begin(), snapshots_.end(), [this](const auto& s) { return s.first >= render_time_; });
    // Playback has not passed the oldest snapshot yet, as happens right after the start, so that
    // snapshot is shown unblended.
    if (found == snapshots_.begin()) {
        blend(out, found->second, found->second, 1.0f);
        return;
    }
    if (found != snapshots_.end()) {
        const auto& previous = *(found - 1);
        extrapolation_time_ = 0.0f;
        // With snapshots at 1.0 and 1.2 and a render time of 1.05, t is 0.25.
        const double t = (render_time_ - previous.first) / (found->first - previous.first);
        // Holding the earlier value as a step means t below 1 shows it.
        blend(out, previous.second, found->second, static_cast<float>(t));
        return;
    }
    auto& newest = snapshots_.back();
    if (extrapolator_) {
        // The limit is a budget over successive updates: with a maximum of 0.25, 0.2 already used
        // and dt 0.1, the step is 0.05, and after that 0.
        const float before = extrapolation_time_;
        extrapolation_time_ += dt;
        float step = dt;
        if (max_extrapolation_time_ > 0.0f)
            step = std::clamp(max_extrapolation_time_ - before, 0.0f, dt);
        extrapolator_(out, newest.second, step);
        // The newest snapshot becomes the extrapolated one, so the next update steps on from it
        // and the next real sample blends from what was shown. The deep copy keeps it apart from
        // the caller's output object.
        newest.first = render_time_;
        newest.second = out->deep_copy();
        return;
    }
    // Moving the stamp along while the value is held lets the blend to the next sample begin here,
    // not partway through.
    newest.first = render_time_;
    blend(out, newest.second, newest.second, 1.0f);
}

} // namespace net
