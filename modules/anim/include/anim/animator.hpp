#pragma once

// The runner that advances every player of "anim/players" by the round's dt. A player that
// fails (a target gone, a setter missing) is stopped with one log line; the others go on.

#include <string>
#include <vector>

#include "com/item_ref.hpp"
#include "com/runner.hpp"

namespace anim {

class Animator : public com::Runner {
public:
    static constexpr const char* default_name = "animator.run";

    Animator();
    ~Animator() noexcept(false) override;

    // Puts "<name>.link" last in the run loop's updaters.
    void initialize() override;
    void release() override;
    void next_round() override;
    com::ContextItem* clone() override { return nullptr; }

    // Advances the players by dt, as next_round does with the timer's dt.
    void advance(float dt);

private:
    // The players of the round, taken before any of them runs, so that a setter that erases a
    // player cannot pull the list from under the walk; reused to stay free of allocations.
    std::vector<com::ItemRef> round_;
};

} // namespace anim
