#pragma once

// One written value or one round update on its way through the processors of a state,
// with the phase changes requested so far.

#include <cassert>

#include "osi/input/input_phase.hpp"
#include "osi/input/phase_list.hpp"

namespace osi {

template <typename T>
class InputReadState;

namespace detail {
// The run's passed seconds, 0 before any osi boot.
double passed_seconds() noexcept;
} // namespace detail

template <typename T>
struct InputContext {
    bool phase_controlled = false;
    PhaseList phases;
    T value{};
    double start_time = 0.0;
    InputReadState<T>* state = nullptr;
    float dt = 0.0f;
    bool is_update = false;

    // Write form.
    InputContext(InputReadState<T>* state_, const T& value_) : value(value_) { attach(state_, false); }
    // Update form.
    InputContext(InputReadState<T>* state_, const T& value_, float dt_) : value(value_), dt(dt_)
    {
        attach(state_, true);
    }

    // Hands the context to a state: its start time, and dt 0 unless it is an update.
    void attach(InputReadState<T>* state_, bool is_update_);

    void push_phase(InputPhase phase, bool silent)
    {
        assert(phase != InputPhase::Disabled && "Disabled phase is reserved and cannot be pushed to the context");
        if (phase == InputPhase::None || phase == InputPhase::Disabled)
            return;
        phases.push_back(PhaseEntry{phase, silent});
    }

    // Announce a phase, then rest (silently) in `next`; None stays in the announced phase.
    void start(InputPhase next)
    {
        push_phase(InputPhase::Started, false);
        push_phase(next, true);
        start_time = detail::passed_seconds();
    }
    void perform(InputPhase next)
    {
        push_phase(InputPhase::Performed, false);
        push_phase(next, true);
    }
    void cancel(InputPhase next)
    {
        push_phase(InputPhase::Canceled, false);
        push_phase(next, true);
    }

    double duration() const { return detail::passed_seconds() - start_time; }
};

} // namespace osi
