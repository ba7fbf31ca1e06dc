/*
 * Checks how runners turn elapsed time into fixed steps and how their settings are reached through
 * reflection. A fixed step runner adds each round's time to an accumulator, calls
 * next_fixed_step() once per whole interval and keeps the rest for the next round. advance() is
 * given the time directly, while next_round() gets it from an installed source or else from the
 * timer file in the runner's tree. The round time source outlives a test, so the fixture that
 * installs one also resets it.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "com/fixed_step_runner.hpp"
#include "com/reflection/constructor.hpp"
#include "com/reflection/function.hpp"
#include "com/runner.hpp"
#include "helpers.hpp"
#include "utils/assumptions.hpp"

namespace {

namespace R = com::Reflection;

// Counts the steps instead of doing work, so a test can compare the calls made by one advance() or
// next_round().
class CountingRunner : public com::FixedStepRunner {
public:
    using FixedStepRunner::FixedStepRunner;
    void next_fixed_step() override { ++steps; }
    int steps = 0;
};

// A stand-in for the round timer: a file "timer" with a reflected "dt".
class FakeTimer : public com::File {
public:
    FakeTimer() : com::File("timer") {}
    void register_functions() override
    {
        // The functions of the base are registered first, so the timer offers "dt" in addition to
        // them.
        File::register_functions();
        // The record declares a result and no parameters, so slot 0 is where the FLOAT goes. The
        // lambda captures this and reads dt at call time, so a test may change the field between
        // rounds, but the record must not be called after the timer is gone.
        register_function(R::Function{
            "dt", {R::Type::FLOAT}, true, [this](R::Arguments& a) { R::slot_value<R::ValueFLOAT>(a, 0) = dt; }});
    }
    float dt = 0.0f;
};

TEST(FixedStepRunner, StepsAsOftenAsTheAccumulatedTimeAllows)
{
    struct Round {
        float dt;
        int steps;
        // Time left in the accumulator after the round, which the next round starts from.
        float rest;
    };
    struct Case {
        float interval;
        std::vector<Round> rounds;
    };
    // In the first case 0.6 holds two steps of 0.25 and leaves 0.1. The next 0.6 makes 0.7, again
    // two steps, and leaves 0.2. In the second case a round of exactly one interval does step, and
    // two rounds of 0.25 add up to one step of 0.5.
    const Case cases[] = {
        {0.25f, {{0.6f, 2, 0.1f}, {0.6f, 2, 0.2f}}},
        {0.5f, {{0.5f, 1, 0.0f}, {0.0f, 0, 0.0f}, {0.25f, 0, 0.25f}, {0.25f, 1, 0.0f}}},
        {1.0f, {{3.0f, 3, 0.0f}, {0.1f, 0, 0.1f}}},
    };
    for (const Case& c : cases) {
        // One runner serves all rounds of a case, because the remainder has to carry over. Only
        // the step count is reset between them.
        CountingRunner runner("steps.run", c.interval, false);
        for (const Round& round : c.rounds) {
            runner.steps = 0;
            runner.advance(round.dt);
            EXPECT_EQ(runner.steps, round.steps) << c.interval << " " << round.dt;
            EXPECT_NEAR(runner.accumulator(), round.rest, 1e-6f);
        }
    }
}

TEST(FixedStepRunner, NewIntervalAppliesToTheKeptAccumulator)
{
    CountingRunner runner("steps.run", 1.0f, false);
    runner.advance(0.75f);
    EXPECT_EQ(runner.steps, 0);
    runner.set_update_interval(0.25f);
    // Changing the interval neither steps nor drops time. The exact comparison works because 0.75
    // has an exact float representation.
    EXPECT_EQ(runner.accumulator(), 0.75f);
    runner.advance(0.0f); // nothing added, but the kept time now holds three steps
    EXPECT_EQ(runner.steps, 3);
}

TEST(FixedStepRunner, RefusesIntervalsThatNeverEndTheLoop)
{
    // NaN compares false with everything, so a check written as "interval <= 0" alone would let it
    // through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float interval : {0.0f, -0.5f, nan, std::numeric_limits<float>::infinity()}) {
        EXPECT_THROW(CountingRunner("steps.run", interval, false), assumption_failure) << interval;
        // The setter is tested on a runner with a valid interval, to show that a refused value
        // leaves the old 0.5 in place.
        CountingRunner runner("steps.run", 0.5f, false);
        EXPECT_THROW(runner.set_update_interval(interval), assumption_failure) << interval;
        EXPECT_EQ(runner.update_interval(), 0.5f);
    }
    CountingRunner runner("steps.run", 0.5f, false);
    // Taking 0.5 from infinity leaves infinity, so the step loop would not end.
    EXPECT_THROW(runner.advance(std::numeric_limits<float>::infinity()), assumption_failure);
    // An interval the accumulator cannot even feel would loop for ever as well.
    CountingRunner tiny("tiny.run", 1e-12f, false);
    // Neighbouring floats near 0.1 are about 7e-9 apart, so 0.1f - 1e-12f rounds back to 0.1f and
    // the accumulator would not shrink.
    EXPECT_THROW(tiny.advance(0.1f), assumption_failure);
}

class RoundTime : public items_test::Tree {
protected:
    // An installed source is shared by the whole process. Without the reset, runners in later
    // tests would take their time from it and not from their tree.
    ~RoundTime() override { com::set_round_time_source({}); }
};

TEST_F(RoundTime, NextRoundReadsTheTimerOfItsTree)
{
    // The timer becomes a child of "osi", while the runner sits one folder deeper in "updaters".
    com::Folder* osi = root.push_back<com::Folder>("osi");
    com::Folder* updaters = osi->push_back<com::Folder>("updaters");
    auto* runner = updaters->push_back<CountingRunner>("steps.run", 0.1f, false);
    runner->next_round(); // no timer yet: no time passes
    EXPECT_EQ(runner->steps, 0);
    auto* timer = osi->push_back<FakeTimer>();
    timer->dt = 0.35f;
    runner->next_round();
    // 0.35 holds three steps of 0.1 and leaves about 0.05. The next round makes about 0.4, which
    // is four more steps and the total of 7.
    EXPECT_EQ(runner->steps, 3);
    runner->next_round();
    EXPECT_EQ(runner->steps, 7);
    // An installed source wins over the tree.
    com::set_round_time_source([] { return 0.2f; });
    runner->next_round();
    // The installed 0.2 adds two steps to the 7. The timer's 0.35 would have added at least three.
    EXPECT_EQ(runner->steps, 9);
}

TEST(Runner, FlagAndReflectedFunctions)
{
    com::Runner runner("plain.run", false);
    runner.next_round(); // does nothing
    EXPECT_FALSE(runner.ignore_paused());
    R::Arguments set{R::make_value(true)};
    R::invoke(runner.functions(), "set_ignore_paused", set);
    EXPECT_TRUE(runner.ignore_paused());
    const R::Function& get = runner.functions().at("ignore_paused");
    // make_arguments lays out the result slot that the getter writes into, so the value is read
    // back from slot 0.
    R::Arguments result = R::make_arguments(get);
    R::invoke(get, result);
    EXPECT_TRUE(R::slot_value<R::ValueBOOL>(result, 0));

    CountingRunner fixed("fixed.run", 0.5f, true);
    R::Arguments interval{R::make_value(0.125f)};
    R::invoke(fixed.functions(), "set_update_interval", interval);
    EXPECT_EQ(fixed.update_interval(), 0.125f);
    const R::Function& get_interval = fixed.functions().at("update_interval");
    R::Arguments read = R::make_arguments(get_interval);
    R::invoke(get_interval, read);
    EXPECT_EQ(R::slot_value<R::ValueFLOAT>(read, 0), 0.125f);
    // The fixed step runner keeps the functions of com::Runner beside its own.
    EXPECT_TRUE(fixed.functions().contains("ignore_paused"));
    R::Arguments bad{R::make_value(0.0f)};
    // The argument has the right type, so reflection lets it pass and the setter's own check
    // throws. That is why this is an assumption_failure and not a TypeError.
    EXPECT_THROW(R::invoke(fixed.functions(), "set_update_interval", bad), assumption_failure);
}

TEST(Runner, ConstructibleByTypeName)
{
    // There is no fixture here to register the constructors, so the test does it before the first
    // lookup by name.
    com::__com__reflection__detail__runner_register_constructors();
    com::__com__reflection__detail__fixed_step_runner_register_constructors();
    auto item = com::construct_item("com::Runner", {R::make_value("a.run"), R::make_value(true)});
    auto* runner = dynamic_cast<com::Runner*>(item.get());
    ASSERT_NE(runner, nullptr);
    EXPECT_EQ(runner->name(), "a.run");
    EXPECT_TRUE(runner->ignore_paused());

    // By name the interval is given as an INT, unlike the float of the C++ constructor and of
    // "set_update_interval".
    auto fixed_item = com::construct_item(
        "com::FixedStepRunner", {R::make_value("b.run"), R::make_value(std::int32_t(2)), R::make_value(false)});
    auto* fixed = dynamic_cast<com::FixedStepRunner*>(fixed_item.get());
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->update_interval(), 2.0f); // whole seconds
    EXPECT_FALSE(fixed->ignore_paused());
    // Zero is a valid INT and passes the argument check, so the refusal comes from building the
    // runner.
    EXPECT_THROW(com::construct_item("com::FixedStepRunner",
                                     {R::make_value("c.run"), R::make_value(std::int32_t(0)), R::make_value(false)}),
                 assumption_failure);
}

} // namespace
