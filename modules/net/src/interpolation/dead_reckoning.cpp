#include "net/interpolation/dead_reckoning.hpp"

#include <algorithm>

#include "net/config.hpp"
#include "net/index.hpp"
#include "net/value_distance.hpp"

namespace net {

using namespace com::Reflection;

DeadReckoning::DeadReckoning(Extrapolator extrapolator, float max_extrapolation_time, bool interpolate_correction)
    : max_extrapolation_time_(max_extrapolation_time),
      extrapolator_(std::move(extrapolator)),
      correction_time_(interpolate_correction ? Config::default_dead_reckoning_correction_time() : 0.0f)
{
}

void DeadReckoning::receive_value(double time, const ValuePtr& value)
{
    if (!value || (has_value_ && time < last_time_))
        return;
    const float distance = value_distance(value, extrapolated_value_);
    if (correction_time_ > 0.0f && has_value_ && extrapolated_value_ &&
        distance > config()->get_dead_reckoning_correction_threshold()) {
        correction_start_ = extrapolated_value_;
        correction_elapsed_ = 0.0f;
        correcting_ = true;
    } else {
        correcting_ = false;
    }
    last_time_ = time;
    base_value_ = value;
    elapsed_ = 0.0f;
    has_value_ = true;
}

void DeadReckoning::update(const ValuePtr& out, float dt)
{
    if (!has_value_ || !out || out->type() != base_value_->type())
        return;
    elapsed_ += dt;
    const float step = max_extrapolation_time_ > 0.0f && elapsed_ > max_extrapolation_time_ ? max_extrapolation_time_ : elapsed_;
    if (extrapolator_)
        extrapolator_(out, base_value_, step);
    extrapolated_value_ = out->deep_copy();
    if (!correcting_)
        return;
    correction_elapsed_ += dt;
    const float t = std::min(correction_elapsed_ / correction_time_, 1.0f);
    if (!interpolator_fetched_) {
        correction_interpolator_ = interpolators()->get_interpolator(out->type());
        interpolator_fetched_ = true;
    }
    // Without a blend for the type the new course shows at once.
    if (correction_interpolator_)
        correction_interpolator_(out, correction_start_, extrapolated_value_, t);
    if (t >= 1.0f)
        correcting_ = false;
}

} // namespace net
