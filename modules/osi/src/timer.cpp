/*
 * Makes a timer's counters, step and pause flag callable through bound functions, and carries the
 * same state over into clones.
 */
#include "osi/timer.hpp"

#include <utility>
#include <cstdint>

#include "com/reflection/bind.hpp"

namespace osi {

using com::Reflection::bind;

Timer::Timer(std::string name) : com::File(std::move(name)) {}

com::ContextItem* Timer::clone()
{
    auto* copy = new Timer(name());
    copy->passed_rounds_ = passed_rounds_;
    copy->passed_seconds_ = passed_seconds_;
    copy->dt_ = dt_;
    copy->paused_ = paused_;
    return copy;
}

void Timer::register_functions()
{
    com::File::register_functions();
    // Each lambda captures this, so the bindings work on this one object and must not outlive it.
    register_function(bind("passed_rounds", [this]() { return static_cast<std::int32_t>(passed_rounds_); }));
    // A float cannot hold every whole second beyond 16,777,216.
    register_function(bind("passed_seconds", [this]() { return static_cast<float>(passed_seconds_); }));
    register_function(bind("dt", [this]() { return dt_; }));
    register_function(bind("paused", [this]() { return paused_; }));
    register_function(bind("set_paused", [this](bool paused) { paused_ = paused; }));
}

} // namespace osi
