#pragma once

// Playback of one property's received values behind a delay. Snapshots (server time, value)
// arrive in increasing time; a render clock trails the newest by `delay`, runs at the round's
// dt times a clock rate that nudges it back towards its target, and is clamped to within
// `delay` of it. Each update blends the two snapshots around the render time; past the newest
// it extrapolates (within max_extrapolation_time) or holds the last value. A type without an
// interpolator shows the earlier snapshot's value as a step.
//
// Stamps come from the wire and are checked before they are played (see StampWindow): one that
// is not finite, or lies more than stamp_behind before the newest or more than stamp_ahead past
// it on the local clock, is refused; refused stamps that keep agreeing for one delay move the
// playback to them, as for a first snapshot. The list holds at most max_snapshots snapshots
// however densely they come.

#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

#include "com/reflection/value.hpp"
#include "net/interpolation/stamp_window.hpp"
#include "net/interpolators.hpp"

namespace net {

using Extrapolator =
    std::function<void(const com::Reflection::ValuePtr& out, const com::Reflection::ValuePtr& from, float dt)>;

class Interpolation {
public:
    static constexpr std::size_t max_snapshots = 256;
    static constexpr double stamp_behind = 1.0;
    static constexpr double stamp_ahead = 1.0;
    // Larger server times are refused: a round's dt would no longer move a clock there.
    static constexpr double largest_stamp = 1e9;

    // Delay must be at least 0 (assumption check).
    Interpolation(float delay, com::Reflection::ValuePtr initial_value);

    // What became of the snapshot's stamp; a refused one leaves everything as it was.
    StampVerdict add_snapshot(double time, const com::Reflection::ValuePtr& value);
    // Writes the value to show into `out` (in place; a step without interpolator replaces it).
    void update(com::Reflection::ValuePtr& out, float dt);

    void set_interpolator(Interpolator interpolator) { interpolator_ = std::move(interpolator); }
    void reset_interpolator();
    void set_extrapolator(Extrapolator extrapolator, float max_extrapolation_time);
    void clear_extrapolator();
    void set_delay(float delay);

    double render_time() const noexcept { return render_time_; }
    double clock_rate() const noexcept { return clock_rate_; }
    float extrapolation_time() const noexcept { return extrapolation_time_; }
    bool waiting() const noexcept { return initial_value_ != nullptr; }
    const std::deque<std::pair<double, com::Reflection::ValuePtr>>& snapshots() const noexcept { return snapshots_; }

private:
    void drop_old_snapshots();
    void clamp_render_time(double time);
    void adjust_clock_rate(double error);
    void blend(com::Reflection::ValuePtr& out, const com::Reflection::ValuePtr& a, const com::Reflection::ValuePtr& b,
               float t);

    com::Reflection::ValuePtr initial_value_;
    com::Reflection::Type type_;
    float delay_;
    double render_time_ = 0.0;
    double clock_rate_ = 1.0;
    double time_error_ = 0.0;
    double error_smoothing_ = 0.1;
    double rate_step_ = 0.02;
    double rate_tolerance_ = 0.1;
    std::deque<std::pair<double, com::Reflection::ValuePtr>> snapshots_;
    Interpolator interpolator_;
    Extrapolator extrapolator_;
    float max_extrapolation_time_ = 0.0f;
    float extrapolation_time_ = 0.0f;
    StampWindow stamps_;
    // Seconds of rounds seen, the clock the stamps are judged by.
    double local_time_ = 0.0;
};

} // namespace net
