/*
 * Advances a list of world folders through the rigid body simulator, once per fixed step. The
 * runner lives in the phx folder, while an updaters folder holds a link to it, and
 * insert_step_runner() sets up both. Worlds join through add_world(), which also registers the
 * runner for their erase notice, so an erased world drops out of the list by itself. The list and
 * the erase registrations have to change together.
 */
#include "phx/step_runner.hpp"

#include <algorithm>
#include <memory>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/constructor.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/index.hpp"
#include "phx/names.hpp"
#include "phx/timer.hpp"
#include "utils/assumptions.hpp"

namespace phx {

namespace {

// Falls back to default_time_step when the index has no timer. The default constructor reads this
// once, so the interval is fixed from the timer at creation.
float timer_step()
{
    const Timer* timer = get_timer();
    return timer != nullptr ? timer->time_step() : default_time_step;
}

// The bound functions receive a general item; this narrows it to a folder and treats anything else
// as a broken assumption.
com::Folder* world_folder(com::ContextItem& item)
{
    auto* world = dynamic_cast<com::Folder*>(&item);
    ASSUMPTION(world != nullptr);
    return world;
}

} // namespace

StepRunner::StepRunner() : StepRunner(timer_step()) {}

StepRunner::StepRunner(float interval) : com::FixedStepRunner(item_name, interval) {}

StepRunner::~StepRunner() noexcept(false) = default;

// Unregisters from each world first, so none of them keeps a pointer to a released runner. The
// link in the updaters folder is erased too, as its target is going away, and the base class is
// released last.
void StepRunner::release()
{
    for (com::Folder* world : worlds_)
        world->unregister_on_erase(this);
    worlds_.clear();
    if (com::ContextItem* link = link_.get())
        if (com::Folder* folder = link->folder())
            folder->erase(link);
    link_.reset();
    com::FixedStepRunner::release();
}

void StepRunner::on_erase(com::ContextItem* item)
{
    if (auto* world = dynamic_cast<com::Folder*>(item))
        remove_world(world);
}

void StepRunner::register_functions()
{
    com::FixedStepRunner::register_functions();
    using com::Reflection::bind;
    register_function(bind("add_world", [this](com::ContextItem& world) { add_world(world_folder(world)); }));
    register_function(bind("remove_world", [this](com::ContextItem& world) { remove_world(world_folder(world)); }));
    register_function(bind("world_count", [this]() { return static_cast<std::int32_t>(worlds_.size()); }));
    register_function(bind("step_count", [this]() { return static_cast<std::int32_t>(steps_); }));
}

void StepRunner::next_fixed_step()
{
    // Counted before the simulator check, so step_count also grows on steps where nothing is
    // simulated.
    ++steps_;
    dyn::RigidBodySimulator* simulator = get_rigid_body_simulator();
    if (simulator == nullptr)
        return;
    // A world erased by a step before it leaves the list at once: walk a copy.
    const std::vector<com::Folder*> worlds = worlds_;
    // The live list is checked before each step. With worlds A, B and C, if stepping A erases B,
    // the copy still holds B but the search fails, and C is stepped next. A world added meanwhile
    // waits for the next fixed step.
    for (com::Folder* world : worlds)
        if (std::find(worlds_.begin(), worlds_.end(), world) != worlds_.end())
            simulator->step(world, update_interval());
}

// Adding a listed world again does nothing, so it is stepped and registered once.
void StepRunner::add_world(com::Folder* world)
{
    ASSUMPTION(world != nullptr);
    if (std::find(worlds_.begin(), worlds_.end(), world) != worlds_.end())
        return;
    worlds_.push_back(world);
    world->register_on_erase(this);
}

void StepRunner::remove_world(com::Folder* world)
{
    auto it = std::find(worlds_.begin(), worlds_.end(), world);
    if (it == worlds_.end())
        return;
    worlds_.erase(it);
    world->unregister_on_erase(this);
}

void StepRunner::set_updater_link(com::ContextItem* link) { link_ = link ? link->ref() : com::ItemRef(); }

// Searched on each call instead of cached, because the runner is created after boot() has built
// the index.
StepRunner* get_step_runner()
{
    com::Folder* folder = index().phx;
    return folder != nullptr ? folder->find<StepRunner>(StepRunner::item_name) : nullptr;
}

// Can be called again: an existing runner is reused and an existing link is pointed at it, so
// neither is duplicated. Needs the phx folder to exist, so boot() comes first.
StepRunner* insert_step_runner(com::Folder* updaters)
{
    ASSUMPTION(updaters != nullptr);
    com::Folder* folder = index().phx;
    ASSUMPTION(folder != nullptr);
    StepRunner* runner = get_step_runner();
    if (runner == nullptr)
        runner = folder->push_back<StepRunner>();
    if (auto* existing = updaters->find<com::Link>(StepRunner::link_name)) {
        existing->set_target(runner);
        runner->set_updater_link(existing);
    } else {
        runner->set_updater_link(updaters->push_back<com::Link>(StepRunner::link_name, runner));
    }
    return runner;
}

// Lets the runner be constructed by type name with one float, the step interval in seconds or
// whatever unit the timer uses.
void register_step_runner_constructor()
{
    using namespace com::Reflection;
    com::register_constructor(Constructor{"phx::StepRunner", {Type::FLOAT}, [](const Arguments& arguments) {
                                              return std::unique_ptr<com::ContextItem>(
                                                  std::make_unique<StepRunner>(slot_value<ValueFLOAT>(arguments, 0)));
                                          }});
}

} // namespace phx
