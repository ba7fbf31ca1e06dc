/*
 * Keeps a value moving between network updates: a received value becomes the new base, and each
 * update extrapolates from that base over the time since it arrived. When a received value lies
 * too far from the current course, the output glides from the old course to the new one over the
 * correction time instead of jumping. receive_value sets up the base and the glide that update
 * then plays, so update leaves its output alone until a first value was taken. Both use a local
 * clock that update advances, against which the stamp window judges the sender's times.
 */
#include "net/interpolation/dead_reckoning.hpp"

#include <algorithm>

#include "net/config.hpp"
#include "net/index.hpp"
#include "net/value_distance.hpp"

namespace net {

using namespace com::Reflection;

namespace {

// The casts are unchecked, so V must be the class behind the type tag of both values; copy_payload
// compares the tags before it picks V.
template <typename V>
bool assign(Value& to, const Value& from)
{
    static_cast<V&>(to).value = static_cast<const V&>(from).value;
    return true;
}

} // namespace

// Writes into the existing object, so its holders see the new payload. On false the target is
// unchanged, which tells update to allocate a deep copy instead.
bool copy_payload(Value& to, const Value& from)
{
    if (to.type() != from.type())
        return false;
    switch (from.type()) {
    case Type::BOOL:
        return assign<ValueBOOL>(to, from);
    case Type::INT:
        return assign<ValueINT>(to, from);
    case Type::UINT:
        return assign<ValueUINT>(to, from);
    case Type::FLOAT:
        return assign<ValueFLOAT>(to, from);
    case Type::VEC2I:
        return assign<ValueVEC2I>(to, from);
    case Type::VEC3I:
        return assign<ValueVEC3I>(to, from);
    case Type::VEC4I:
        return assign<ValueVEC4I>(to, from);
    case Type::VEC2U:
        return assign<ValueVEC2U>(to, from);
    case Type::VEC3U:
        return assign<ValueVEC3U>(to, from);
    case Type::VEC4U:
        return assign<ValueVEC4U>(to, from);
    case Type::VEC2:
        return assign<ValueVEC2>(to, from);
    case Type::VEC3:
        return assign<ValueVEC3>(to, from);
    case Type::VEC4:
        return assign<ValueVEC4>(to, from);
    case Type::MAT2X2:
        return assign<ValueMAT2X2>(to, from);
    case Type::MAT3X3:
        return assign<ValueMAT3X3>(to, from);
    case Type::MAT4X4:
        return assign<ValueMAT4X4>(to, from);
    case Type::QUAT:
        return assign<ValueQUAT>(to, from);
    case Type::STRING:
        return assign<ValueSTRING>(to, from);
    case Type::PATH:
        return assign<ValuePATH>(to, from);
    default:
        return false;
    }
}

// A correction time of 0 turns the glide off, because receive_value starts one only for a positive
// time.
DeadReckoning::DeadReckoning(Extrapolator extrapolator, float max_extrapolation_time, bool interpolate_correction)
    : max_extrapolation_time_(max_extrapolation_time),
      extrapolator_(std::move(extrapolator)),
      correction_time_(interpolate_correction ? Config::default_dead_reckoning_correction_time() : 0.0f),
      stamps_(StampLimits{Interpolation::stamp_behind, Interpolation::stamp_ahead, rebase_after,
                          Interpolation::largest_stamp})
{
}

StampVerdict DeadReckoning::receive_value(double time, const ValuePtr& value)
{
    if (!value)
        return StampVerdict::taken;
    const StampVerdict verdict = stamps_.admit(time, local_time_);
    if (refused(verdict))
        return verdict;
    // A new clock: the course starts again, without a glide from the old one.
    if (verdict == StampVerdict::rebased)
        has_value_ = false;
    // The window admits slightly late stamps, but an older sample may not pull the course back. An
    // equal stamp passes and replaces the base.
    if (has_value_ && time < last_time_)
        return verdict;
    const float distance = value_distance(value, extrapolated_value_);
    if (correction_time_ > 0.0f && has_value_ && extrapolated_value_ &&
        distance > config()->get_dead_reckoning_correction_threshold()) {
        // The course object is shared here, not copied. That is why update must allocate a new
        // course object while the glide still starts from this one.
        correction_start_ = extrapolated_value_;
        correction_elapsed_ = 0.0f;
        correcting_ = true;
    } else {
        correcting_ = false;
    }
    last_time_ = time;
    base_value_ = value;
    // Extrapolation counts from the arrival of the value, not from its stamp.
    elapsed_ = 0.0f;
    has_value_ = true;
    return verdict;
}

void DeadReckoning::update(const ValuePtr& out, float dt)
{
    // Runs even before the first value, since admit compares stamps with the local time that
    // passed.
    local_time_ += static_cast<double>(dt);
    if (!has_value_ || !out || out->type() != base_value_->type())
        return;
    elapsed_ += dt;
    // The step is the whole time since the base, as each call starts afresh from it. With a
    // maximum of 0.5 and 0.8 elapsed the step is 0.5, so the value stops there; a maximum of 0 or
    // less sets no limit.
    const float step =
        max_extrapolation_time_ > 0.0f && elapsed_ > max_extrapolation_time_ ? max_extrapolation_time_ : elapsed_;
    if (extrapolator_)
        extrapolator_(out, base_value_, step);
    // The course before any blend; its object is reused unless a glide still starts from it.
    if (!extrapolated_value_ || extrapolated_value_ == correction_start_ || !copy_payload(*extrapolated_value_, *out))
        extrapolated_value_ = out->deep_copy();
    if (!correcting_)
        return;
    correction_elapsed_ += dt;
    // A correction time of 0.2 with 0.05 elapsed gives 0.25. The divisor is above zero because
    // correcting_ is set only then.
    const float t = std::min(correction_elapsed_ / correction_time_, 1.0f);
    // The flag, not the interpolator, marks the lookup as done: an empty result is remembered too
    // and not looked up again.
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
