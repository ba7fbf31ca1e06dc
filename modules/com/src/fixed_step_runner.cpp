/*
 * Turns rounds of uneven length into steps of a fixed length. Each round fetches the elapsed time,
 * adds it to an accumulator and runs as many whole steps as fit, carrying the rest over to the
 * next round. The time comes from a source function shared by all runners if one is set, otherwise
 * from a timer item looked up in the tree and remembered by reference. The step itself is empty
 * here and is meant to be supplied by a derived class.
 */
#include "com/fixed_step_runner.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include "com/folder.hpp"
#include "com/reflection/constructor.hpp"
#include "com/tree_pin.hpp"
#include "utils/assumptions.hpp"

namespace com {

using namespace Reflection;

namespace {

// NaN fails the first comparison and infinity the second. Zero must be refused because it would
// never reduce the accumulator.
bool valid_interval(float interval) { return interval > 0.0f && std::isfinite(interval); }

// A function-local static is built on first use, so a source can be set even during static
// initialisation.
std::function<float()>& round_time_source()
{
    static std::function<float()> source;
    return source;
}

} // namespace

FixedStepRunner::FixedStepRunner(std::string name, float update_interval, bool ignore_paused)
    : Runner(std::move(name), ignore_paused), update_interval_(update_interval)
{
    ASSUMPTION(valid_interval(update_interval));
}

void FixedStepRunner::set_update_interval(float update_interval)
{
    ASSUMPTION(valid_interval(update_interval));
    update_interval_ = update_interval;
}

void FixedStepRunner::next_fixed_step() {}

void FixedStepRunner::next_round() { advance(round_time()); }

// With an interval of 0.5, 0.25 left over and dt = 1.0, the accumulator reaches 1.25: two steps
// run and 0.25 remains.
void FixedStepRunner::advance(float dt)
{
    // A NaN would stay in the accumulator and make the loop condition false for good.
    ASSUMPTION(std::isfinite(dt));
    // A step that erases this runner (or a folder above it) is refused: the loop reads it on.
    const TreePin pin(*this);
    accumulator_ += dt;
    while (accumulator_ >= update_interval_) {
        next_fixed_step();
        // Subtracted after the step, so a step that throws is still owed in the next round. The
        // interval is read again here, so a step may change it.
        const float rest = accumulator_ - update_interval_;
        // An interval too small to change the accumulator would never end the loop.
        ASSUMPTION(rest < accumulator_);
        accumulator_ = rest;
    }
}

// An empty function switches back to the timer item.
void set_round_time_source(std::function<float()> source) { round_time_source() = std::move(source); }

float FixedStepRunner::round_time()
{
    if (const auto& source = round_time_source())
        return source();
    // The reference turns null when the timer is destroyed, and the lookup below then runs again.
    // Without a timer the round lasts 0 and adds nothing.
    ContextItem* timer = timer_.get();
    if (!timer) {
        const Folder* holder = folder();
        if (!holder)
            return 0.0f;
        timer = holder->locate({"/", "osi", "timer"});
        if (!timer)
            return 0.0f;
        timer_ = timer->ref();
    }
    auto& table = timer->functions();
    auto found = table.find("dt");
    // Slot 0 is read as a float below, so a "dt" of any other shape counts as no time.
    if (found == table.end() || !found->second.returns || found->second.signature.size() != 1 ||
        found->second.signature[0] != Type::FLOAT)
        return 0.0f;
    Arguments arguments = make_arguments(found->second);
    invoke(found->second, arguments);
    return slot_value<ValueFLOAT>(arguments, 0);
}

void FixedStepRunner::register_functions()
{
    Runner::register_functions();
    register_function(Function{"update_interval", {Type::FLOAT}, true, [this](Arguments& arguments) {
                                   slot_value<ValueFLOAT>(arguments, 0) = update_interval_;
                               }});
    register_function(Function{"set_update_interval", {Type::FLOAT}, false, [this](Arguments& arguments) {
                                   set_update_interval(slot_value<ValueFLOAT>(arguments, 0));
                               }});
}

void __com__reflection__detail__fixed_step_runner_register_constructors()
{
    register_constructor(Constructor{
        "com::FixedStepRunner", {Type::STRING, Type::INT, Type::BOOL}, [](const Arguments& arguments) {
            return std::unique_ptr<ContextItem>(std::make_unique<FixedStepRunner>(
                slot_value<ValueSTRING>(arguments, 0), static_cast<float>(slot_value<ValueINT>(arguments, 1)),
                slot_value<ValueBOOL>(arguments, 2)));
        }});
}

} // namespace com
