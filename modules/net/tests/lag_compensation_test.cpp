/*
 * Tests the recording of past property values and the return to them. sample reads the registered
 * getters at the timer's current time, trim drops what is too old, rewind writes the values of a
 * past time through the setters, and restore brings back the live ones. A rewind has to be
 * followed by restore before the next one is accepted. Records in a folder mirror the
 * registrations, as the last test shows from both sides.
 */
#include <gtest/gtest.h>

#include <string>

#include "com/reflection/bind.hpp"
#include "net/config.hpp"
#include "net/systems/lag_compensation_system.hpp"
#include "net_tree.hpp"

namespace {

using namespace com::Reflection;

// Has one property that can be blended and one that cannot. The fields are public, so a test can
// set live values without going through the setters.
struct Body : com::File {
    explicit Body(std::string name) : com::File(std::move(name)) {}
    void register_functions() override
    {
        com::File::register_functions();
        register_function(bind("get_x", [this]() { return x; }));
        register_function(bind("set_x", [this](float v) { x = v; }));
        register_function(bind("get_flag", [this]() { return flag; }));
        register_function(bind("set_flag", [this](bool v) { flag = v; }));
    }
    float x = 0.0f;
    bool flag = false;
};

// The tree comes first, since the references below it are taken from what it has set up.
struct LagTest : ::testing::Test {
    net::testing::NetTree tree;
    net::LagCompensationSystem& lag = *net::lag_compensation_system();
    osi::Timer& timer = *osi::get_timer();

    // Moves the run loop's time to `seconds`.
    void at(double seconds)
    {
        // The step is measured from the time really reached, so the rounding of one step to float
        // is not carried into the next. Times must rise, or dt would be negative.
        timer.set_dt(static_cast<float>(seconds - timer.passed_seconds()));
        timer.finish_round();
    }
};

TEST_F(LagTest, SamplesOncePerRoundAndTrimsAtTheCutoff)
{
    auto* body = tree.root()->push_back<Body>("body");
    lag.register_property(body, "get_x", "set_x");
    lag.register_property(body, "get_x", "set_x");
    // Registering the same pair twice leaves one history and one record.
    EXPECT_EQ(lag.histories(body)->size(), 1u);
    EXPECT_EQ(lag.lag_compensated_folder()->find<com::Folder>("body")->files().size(), 1u);
    for (double t : {8.99, 9.0, 9.5}) {
        at(t);
        lag.sample();
        lag.sample(); // a second step of the same round
    }
    // Six calls in three rounds leave three samples.
    EXPECT_EQ(lag.histories(body)->front().samples.size(), 3u);
    at(10.0);
    lag.trim();
    const auto& samples = lag.histories(body)->front().samples;
    // At 10.0 the sample from 8.99 is dropped, while the one from 9.0, a full second old, is kept.
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_DOUBLE_EQ(samples.front().time, 9.0);
    EXPECT_NEAR(lag.rewind_time(0.1f, 0.05f), 9.824, 1e-6);
}

TEST_F(LagTest, RewindWithAndWithoutInterpolationAndRestore)
{
    auto* body = tree.root()->push_back<Body>("body");
    lag.register_property(body, "get_x", "set_x");
    lag.register_property(body, "get_flag", "set_flag");
    const float xs[] = {1.0f, 3.0f};
    const bool flags[] = {false, true};
    // Records x = 1 and false at 1.0, then x = 3 and true at 2.0. The live x is set to 7
    // afterwards, a value no sample holds, so a missing restore would show.
    for (int i = 0; i < 2; ++i) {
        at(1.0 + i);
        body->x = xs[i];
        body->flag = flags[i];
        lag.sample();
    }
    body->x = 7.0f;
    body->flag = false;
    struct Case {
        double time;
        bool interpolate;
        float x;
        bool flag;
    };
    // Times outside the record give the nearest end: 0.5 the first sample, 3.0 the last. At 1.5
    // the float blends to 1 + 0.5 * (3 - 1) = 2, while the bool, or both without interpolation,
    // keep the sample before.
    const Case cases[] = {{0.5, true, 1.0f, false}, {3.0, true, 3.0f, true},   {2.0, true, 3.0f, true},
                          {1.5, true, 2.0f, false}, {1.5, false, 1.0f, false}, {0.5, false, 1.0f, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(lag.rewind(c.time, c.interpolate));
        // A second rewind is refused while one is active; otherwise it could take the rewound
        // values for the live ones and restore would bring back the wrong state.
        EXPECT_FALSE(lag.rewind(c.time, c.interpolate));
        EXPECT_FLOAT_EQ(body->x, c.x) << c.time << " " << c.interpolate;
        EXPECT_EQ(body->flag, c.flag) << c.time << " " << c.interpolate;
        lag.restore();
        EXPECT_FLOAT_EQ(body->x, 7.0f);
        EXPECT_FALSE(body->flag);
    }
}

TEST_F(LagTest, EntriesFollowTheirFilesAndTheirItems)
{
    auto* holder = tree.root()->push_back<com::Folder>(std::string("holder"));
    auto* body = holder->push_back<Body>("body");
    lag.register_property(body, "get_x", "set_x");
    // The same getter with another setter would need a second file of that name: refused whole.
    lag.register_property(body, "get_x", "set_flag");
    EXPECT_FALSE(lag.has_property(body, "get_x", "set_flag"));
    auto* record = lag.lag_compensated_folder()->find<com::Folder>("body");
    // Erasing the file ends the registration, and adding one below starts a new one.
    record->erase("get_x");
    EXPECT_FALSE(lag.has_property(body, "get_x", "set_x"));
    record->push_back<net::LagCompensatedProperty>(std::string("get_flag"), std::string("set_flag"));
    EXPECT_TRUE(lag.has_property(body, "get_flag", "set_flag"));

    tree.root()->erase(holder);
    at(1.0);
    // The item is gone but was not unregistered, so each step of the cycle has to cope with that;
    // rewind still succeeds with nothing left to write.
    lag.sample();
    lag.trim();
    EXPECT_TRUE(lag.rewind(0.5, true));
    lag.restore();
    EXPECT_FALSE(lag.histories(body));
    EXPECT_TRUE(lag.lag_compensated_folder()->empty());
}

} // namespace
