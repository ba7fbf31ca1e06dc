#pragma once

// A fixed-step runner that steps the physics worlds it is given, each fixed step once per world
// in the order they were given, with the interval as the step's dt. The interval is the physics
// timer's step unless set otherwise. A world folder that is erased leaves the list.
//
// The physics boot makes none: a program that wants its worlds stepped by the frame loop calls
// insert_step_runner with its updaters folder; without it nothing steps but explicit calls.

#include <cstdint>
#include <string>
#include <vector>

#include "com/fixed_step_runner.hpp"
#include "com/item_ref.hpp"

namespace com {
class Folder;
}

namespace phx {

class StepRunner final : public com::FixedStepRunner {
public:
    static inline const std::string item_name = "phx_step_runner";
    static inline const std::string link_name = "phx_step_runner.link";

    // At the physics timer's step, or 1/60 s without a timer.
    StepRunner();
    // The interval must be a finite positive number of seconds.
    explicit StepRunner(float interval);
    ~StepRunner() noexcept(false) override;

    void release() override;
    void on_erase(com::ContextItem* item) override;
    // "add_world" (item), "remove_world" (item), "world_count" and "step_count", beside the
    // interval's functions of the base.
    void register_functions() override;
    void next_fixed_step() override;

    // Stepped from the next fixed step on; a world given again stays where it was.
    void add_world(com::Folder* world);
    // Nothing when the world is not in the list.
    void remove_world(com::Folder* world);
    const std::vector<com::Folder*>& worlds() const noexcept { return worlds_; }
    // Fixed steps taken, whatever the number of worlds.
    std::uint64_t step_count() const noexcept { return steps_; }

    // The link placed by insert_step_runner; it goes with the runner.
    void set_updater_link(com::ContextItem* link);

private:
    std::vector<com::Folder*> worlds_;
    std::uint64_t steps_ = 0;
    com::ItemRef link_;
};

// The runner in "phx" (made when missing) with a link to it in the updaters folder, so that the
// run loop steps its worlds every round. Needs a booted module.
StepRunner* insert_step_runner(com::Folder* updaters);
// The runner in "phx", null when there is none.
StepRunner* get_step_runner();

// Makes "phx::StepRunner" (interval in seconds as FLOAT) constructible by type name.
void register_step_runner_constructor();

} // namespace phx
