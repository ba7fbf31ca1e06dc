#pragma once

// A runner that turns the variable round time into whole steps of a fixed interval: each round
// adds the osi timer's dt to an accumulator and runs next_fixed_step while the accumulator holds
// at least one interval. The remainder carries over to the next round.

#include <functional>
#include <string>

#include "com/item_ref.hpp"
#include "com/runner.hpp"

namespace com {

class FixedStepRunner : public Runner {
public:
    // The interval must be a positive number of seconds (assumption check): zero, negative
    // or NaN would never let the step loop end.
    FixedStepRunner(std::string name, float update_interval, bool ignore_paused = false);

    void register_functions() override;

    // Adds the dt of the round in progress and steps. The dt comes from the installed round
    // time source, or else from the reflected "dt" of the item osi/timer in this runner's tree
    // (0 while there is no such item).
    void next_round() override;

    // One step; the base does nothing.
    virtual void next_fixed_step();

    // Adds dt seconds (finite, assumption check) to the accumulator and runs the steps it allows.
    void advance(float dt);

    float update_interval() const noexcept { return update_interval_; }
    // Same check as the constructor; the accumulator stays as it is.
    void set_update_interval(float update_interval);
    float accumulator() const noexcept { return accumulator_; }

private:
    float round_time();

    float update_interval_;
    float accumulator_ = 0.0f;
    ItemRef timer_;
};

// com cannot see osi: the module that owns the round timer may install its dt here at boot
// (an empty function removes it).
void set_round_time_source(std::function<float()> source);

// Makes "com::FixedStepRunner" (name, whole seconds as INT, ignore_paused) constructible.
void __com__reflection__detail__fixed_step_runner_register_constructors();

} // namespace com
