#pragma once

// A file item with per-round work: the run loop calls next_round once per round on every
// runner in the updaters and presenters folders, and also while the timer is paused when
// ignore_paused is set.

#include <string>

#include "com/file.hpp"

namespace com {

class Runner : public File {
public:
    explicit Runner(std::string name, bool ignore_paused = false);

    void register_functions() override;

    // The per-round work; the base does nothing.
    virtual void next_round();

    bool ignore_paused() const noexcept { return ignore_paused_; }
    void set_ignore_paused(bool ignore_paused) noexcept { ignore_paused_ = ignore_paused; }

private:
    bool ignore_paused_;
};

// Makes "com::Runner" (name, ignore_paused) constructible by type name.
void __com__reflection__detail__runner_register_constructors();

} // namespace com
