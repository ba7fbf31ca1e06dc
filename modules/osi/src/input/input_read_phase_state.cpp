/*
 * Keeps an input's current phase together with the phases it went through in the current timer
 * round. Changes go through set_phase, which first drops phases left from an older round, and
 * performed_in_round then searches that list. Without a timer the round number and the passed time
 * read as 0.
 */
#include "osi/input/input_read_phase_state.hpp"

#include <algorithm>

#include "osi/index.hpp"
#include "osi/input/detail/fire.hpp"
#include "osi/timer.hpp"

namespace osi {

namespace detail {

double passed_seconds() noexcept
{
    const Timer* timer = get_timer();
    return timer ? timer->passed_seconds() : 0.0;
}

} // namespace detail

InputReadPhaseState::InputReadPhaseState(std::string name) : com::Folder(std::move(name))
{
    on_phase_changed_ = push_back<com::Event<InputPhase>>(std::string("on_phase_changed"));
}

void InputReadPhaseState::reset()
{
    // Clears the history and start time but not phase_, which changes through set_phase.
    round_phases_.clear();
    start_time_ = 0.0;
}

void InputReadPhaseState::set_phase(InputPhase phase)
{
    sync_round();
    const InputPhase old = phase_;
    phase_ = phase;
    // Recorded even when equal to the old phase, so a repeated Performed counts for the round
    // though no change event fires.
    round_phases_.push_back(phase);
    if (old != phase)
        detail::fire(on_phase_changed_, phase);
}

bool InputReadPhaseState::performed_in_round() const
{
    // The phases are those of the last round in which the state changed, which need not be this one.
    const Timer* timer = get_timer();
    const std::uint64_t now = timer ? timer->passed_rounds() : 0;
    return round_ == now &&
        std::find(round_phases_.begin(), round_phases_.end(), InputPhase::Performed) != round_phases_.end();
}

void InputReadPhaseState::sync_round()
{
    const Timer* timer = get_timer();
    const std::uint64_t now = timer ? timer->passed_rounds() : 0;
    if (now != round_) {
        round_phases_.clear();
        round_ = now;
    }
}

} // namespace osi
