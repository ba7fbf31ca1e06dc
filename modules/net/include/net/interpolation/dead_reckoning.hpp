#pragma once

// Extrapolation of one property from its newest received value: every update moves the base
// value forward by the time since it arrived (capped by max_extrapolation_time when that is
// positive). A value that lands farther than the configured threshold from what was shown
// starts a short glide from the old course to the new one; a near value ends a glide at once,
// and the first value never starts one. A type without an interpolator jumps instead.
//
// Stamps are checked as the interpolation's are (same windows): a refused one changes nothing,
// and refused stamps that keep agreeing for rebase_after seconds start the course again from
// them, as a first value.

#include "com/reflection/value.hpp"
#include "net/interpolation/interpolation.hpp"

namespace net {

// Copies `from`'s payload into `to` when both are of one class (true), reusing `to`'s object so
// that a warm round allocates nothing for the fixed-size types.
bool copy_payload(com::Reflection::Value& to, const com::Reflection::Value& from);

class DeadReckoning {
public:
    static constexpr double rebase_after = 0.1;

    DeadReckoning(Extrapolator extrapolator, float max_extrapolation_time, bool interpolate_correction);

    // What became of the value's stamp; a refused one leaves everything as it was.
    StampVerdict receive_value(double time, const com::Reflection::ValuePtr& value);
    void update(const com::Reflection::ValuePtr& out, float dt);
    void set_max_extrapolation_time(float seconds) { max_extrapolation_time_ = seconds; }

    bool has_value() const noexcept { return has_value_; }
    double last_time() const noexcept { return last_time_; }
    bool correcting() const noexcept { return correcting_; }
    float correction_time() const noexcept { return correction_time_; }

private:
    bool has_value_ = false;
    float elapsed_ = 0.0f;
    float max_extrapolation_time_;
    double last_time_ = 0.0;
    com::Reflection::ValuePtr base_value_;
    Extrapolator extrapolator_;
    float correction_time_;
    com::Reflection::ValuePtr extrapolated_value_;
    com::Reflection::ValuePtr correction_start_;
    float correction_elapsed_ = 0.0f;
    bool correcting_ = false;
    Interpolator correction_interpolator_;
    bool interpolator_fetched_ = false;
    StampWindow stamps_;
    // Seconds of rounds seen, the clock the stamps are judged by.
    double local_time_ = 0.0;
};

} // namespace net
