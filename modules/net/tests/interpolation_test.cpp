/*
 * Tests the playback of timed snapshots at a render clock that runs a set delay behind them, and
 * the system that does this for registered setters. A test feeds add_snapshot with times and
 * values, then moves the clock with update, which writes the shown value into the ValuePtr it is
 * given. The last test goes through the system instead, where update calls the item's setter and a
 * folder of records mirrors the registrations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "net/interpolation/interpolation.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net_tree.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace com::Reflection;

// slot_value works on an argument list, so the value is wrapped in a list of one.
float as_float(const ValuePtr& value) { return slot_value<ValueFLOAT>({value}, 0); }

struct InterpolationTest : ::testing::Test {
    net::testing::NetTree tree;
};

TEST_F(InterpolationTest, RenderClockClampAndBlend)
{
    // With a delay of 0.1 the first snapshot, at 1.0, sets the clock to 0.9.
    net::Interpolation playback(0.1f, make_value(0.0f));
    ValuePtr out = make_value(0.0f);
    playback.add_snapshot(1.0, make_value(10.0f));
    EXPECT_NEAR(playback.render_time(), 0.9, 1e-6);
    // Moves the clock to 0.95, still before the single snapshot, so there is nothing to blend
    // with.
    playback.update(out, 0.05f);
    EXPECT_FLOAT_EQ(as_float(out), 10.0f); // the first value is held
    playback.add_snapshot(1.1, make_value(20.0f));
    EXPECT_GE(playback.render_time(), 0.9);
    EXPECT_LE(playback.render_time(), 1.1);
    // A late or repeated snapshot is ignored.
    playback.add_snapshot(1.1, make_value(99.0f));
    playback.add_snapshot(0.5, make_value(99.0f));
    // With 1.0 and 1.1 left, neither 99 can enter the blend below.
    EXPECT_EQ(playback.snapshots().size(), 2u);
    // Walk the clock to 1.05 (the rate may differ from 1 by 2 %): t = 0.5 there.
    const double to_go = 1.05 - playback.render_time();
    // update scales the time step by the clock rate, so the step is divided by it to land on 1.05.
    // That is halfway from 1.0 to 1.1, and 10 + 0.5 * (20 - 10) = 15.
    playback.update(out, static_cast<float>(to_go / playback.clock_rate()));
    EXPECT_NEAR(playback.render_time(), 1.05, 1e-6);
    EXPECT_NEAR(as_float(out), 15.0f, 1e-3f);
}

TEST_F(InterpolationTest, ClockRateFollowsTheSmoothedError)
{
    // The render clock ahead of its target slows down, behind it speeds up.
    net::Interpolation ahead(0.1f, make_value(0.0f));
    ValuePtr out = make_value(0.0f);
    ahead.add_snapshot(1.0, make_value(1.0f));
    // The clock goes from 0.9 to 0.99, while the next snapshot asks for 1.01 - 0.1 = 0.91. Being
    // 0.08 ahead is enough to reach the lower limit of the rate.
    ahead.update(out, 0.09f);
    ahead.add_snapshot(1.01, make_value(1.0f));
    EXPECT_DOUBLE_EQ(ahead.clock_rate(), 0.98);
    net::Interpolation behind(0.1f, make_value(0.0f));
    behind.add_snapshot(1.0, make_value(1.0f));
    // The clock stands at 0.9 and the target jumps to 1.2 - 0.1 = 1.1, which brings the rate to
    // its upper limit.
    behind.add_snapshot(1.2, make_value(1.0f));
    EXPECT_DOUBLE_EQ(behind.clock_rate(), 1.02);
}

TEST_F(InterpolationTest, ExtrapolationIsCappedAndHoldWithoutExtrapolator)
{
    // Without a delay the clock starts on the snapshot itself, so the updates run past the newest
    // value.
    net::Interpolation playback(0.0f, make_value(0.0f));
    ValuePtr out = make_value(0.0f);
    float total = 0.0f;
    // The extrapolator continues from the previous output: adding dt to `from` in steps that sum
    // to 0.5 takes the value from 1.0 to 1.5.
    playback.set_extrapolator(
        [&total](const ValuePtr& o, const ValuePtr& from, float dt) {
            total += dt;
            slot_value<ValueFLOAT>({o}, 0) = as_float(from) + dt;
        },
        0.5f);
    playback.add_snapshot(1.0, make_value(1.0f));
    // Asks for 2 s in total, of which the cap lets 0.5 s reach the extrapolator.
    for (int i = 0; i < 20; ++i)
        playback.update(out, 0.1f);
    EXPECT_NEAR(total, 0.5f, 1e-5f);
    EXPECT_NEAR(as_float(out), 1.5f, 1e-5f);

    net::Interpolation held(0.0f, make_value(0.0f));
    held.add_snapshot(1.0, make_value(3.0f));
    for (int i = 0; i < 5; ++i)
        held.update(out, 0.1f);
    EXPECT_FLOAT_EQ(as_float(out), 3.0f);
    // Compares the clock with the newest entry and not with 1.0, so what is fixed here is that the
    // two stay together while the value is held.
    EXPECT_NEAR(held.snapshots().back().first, held.render_time(), 1e-12);
}

TEST_F(InterpolationTest, TypesWithoutAnInterpolatorStep)
{
    // A delay of 1 puts the clock at 0 for the first snapshot. The two updates then take it to
    // about 1.5 and 2.1; a rate 2 % off still leaves it on the same side of 2.0.
    net::Interpolation playback(1.0f, make_value(false));
    ValuePtr out = make_value(false);
    playback.add_snapshot(1.0, make_value(false));
    playback.add_snapshot(2.0, make_value(true));
    // Between the two the earlier value stands; past the later one it is shown.
    playback.update(out, 1.5f);
    EXPECT_GT(playback.render_time(), 1.0);
    EXPECT_FALSE(slot_value<ValueBOOL>({out}, 0));
    playback.update(out, 0.6f);
    EXPECT_TRUE(slot_value<ValueBOOL>({out}, 0));
    EXPECT_THROW(net::Interpolation(-0.1f, make_value(0.0f)), assumption_failure);
}

// An item that logs the levels it is given. Its "poke" has neither a signature nor a call, so it
// serves as a function that cannot be registered for interpolation.
struct Gauge : com::File {
    Gauge() : com::File("gauge") {}
    void register_functions() override
    {
        com::File::register_functions();
        register_function(bind("set_level", [this](float level) { levels.push_back(level); }));
        Function none;
        none.name = "poke";
        register_function(none);
    }
    std::vector<float> levels;
};

TEST_F(InterpolationTest, SystemCallsTheSetterEveryRoundAndFollowsItsItems)
{
    auto* system = net::interpolation_system();
    auto* holder = tree.root()->push_back<com::Folder>(std::string("holder"));
    auto* gauge = holder->push_back<Gauge>();
    system->register_property(gauge, "set_level", 0.1f);
    // A second registration of the same setter changes nothing: the record checked below still has
    // the delay 0.1.
    system->register_property(gauge, "set_level", 0.5f);
    system->register_property(gauge, "poke", 0.1f);
    EXPECT_FALSE(system->has_property(gauge, "poke"));
    ASSERT_TRUE(system->has_property(gauge, "set_level"));
    // The records lie in a folder named after the item, one file per setter, named after the
    // setter.
    auto* record = system->interpolated_folder()->find<com::Folder>("gauge");
    ASSERT_TRUE(record);
    EXPECT_FLOAT_EQ(record->find<net::ContextInterpolatedProperty>("set_level")->delay, 0.1f);

    system->update(0.02f);
    system->update(0.02f);
    // The setter runs in both rounds although no snapshot has come yet, with the type's zero
    // value.
    EXPECT_EQ(gauge->levels, (std::vector<float>{0.0f, 0.0f}));
    system->add_snapshot(gauge, "set_level", 1.0, make_value(4.0f));
    system->update(0.02f);
    EXPECT_FLOAT_EQ(gauge->levels.back(), 4.0f);

    // Erasing the record unregisters (its emptied folder goes with the next round); placing one
    // beside the link registers again.
    record->erase("set_level");
    EXPECT_FALSE(system->has_property(gauge, "set_level"));
    system->update(0.02f);
    EXPECT_FALSE(system->interpolated_folder()->find("gauge"));
    system->register_property(gauge, "set_level", 0.1f);
    // Looked up again, because the update above removed the folder that the old pointer referred
    // to.
    record = system->interpolated_folder()->find<com::Folder>("gauge");
    ASSERT_TRUE(record);
    record->erase("set_level");
    record->push_back<net::ContextInterpolatedProperty>(std::string("set_level"), 0.2f);
    EXPECT_TRUE(system->has_property(gauge, "set_level"));

    // The item goes: the registration and its record follow.
    tree.root()->erase(holder);
    system->update(0.02f);
    // The registration is gone after one update, without an unregister call from the test.
    EXPECT_EQ(system->registered_items(), 0u);
    EXPECT_TRUE(system->interpolated_folder()->empty());
}

} // namespace
