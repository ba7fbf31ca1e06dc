#pragma once

// The phase part of every input state: the current phase, the phases set during the current
// round and the start time that new contexts begin from.

#include <cstdint>
#include <string>
#include <vector>

#include "com/event.hpp"
#include "com/folder.hpp"
#include "osi/input/input_phase.hpp"

namespace osi {

class InputReadPhaseState : public com::Folder {
public:
    explicit InputReadPhaseState(std::string name);

    virtual void reset();
    // Synchronises the round history with the timer.
    virtual void update() { sync_round(); }

    InputPhase phase() const noexcept { return phase_; }
    void set_phase(InputPhase phase);
    bool in_progress() const noexcept { return phase_ == InputPhase::Started || phase_ == InputPhase::Performed; }
    bool is_performed() const noexcept { return phase_ == InputPhase::Performed; }
    // Whether Performed was set since the first synchronisation of the current round.
    bool performed_in_round() const;
    void sync_round();
    const std::vector<InputPhase>& round_phases() const noexcept { return round_phases_; }

    double start_time() const noexcept { return start_time_; }
    com::Event<InputPhase>* on_phase_changed() const noexcept { return on_phase_changed_; }

protected:
    void set_start_time(double seconds) noexcept { start_time_ = seconds; }

private:
    std::uint64_t round_ = 0;
    std::vector<InputPhase> round_phases_;
    InputPhase phase_ = InputPhase::Waiting;
    com::Event<InputPhase>* on_phase_changed_ = nullptr;
    double start_time_ = 0.0;
};

} // namespace osi
