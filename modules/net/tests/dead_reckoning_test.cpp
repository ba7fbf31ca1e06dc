/*
 * Checks how a value is carried on between received updates, first on DeadReckoning alone and then
 * through its system. The first tests feed stamped values with receive_value, advance time with
 * update and compare the output with a simple course of one unit per second. They cover the cap on
 * extrapolation, the glide that hides a correction and the cases where the value jumps. The last
 * test registers a property by path and follows it until its item is erased.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/reflection/bind.hpp"
#include "net/interpolation/dead_reckoning.hpp"
#include "net/systems/dead_reckoning_system.hpp"
#include "net_tree.hpp"

namespace {

using namespace com::Reflection;

float as_float(const ValuePtr& value) { return slot_value<ValueFLOAT>({value}, 0); }

// A FLOAT that moves at one unit per second.
void drift(const ValuePtr& out, const ValuePtr& from, float dt)
{
    slot_value<ValueFLOAT>({out}, 0) = as_float(from) + dt;
}

struct DeadReckoningTest : ::testing::Test {
    net::testing::NetTree tree;
};

TEST_F(DeadReckoningTest, ExtrapolatesFromTheNewestValueWithinItsCap)
{
    // The second argument is the cap: the course stops 0.5 seconds after the newest value.
    net::DeadReckoning reckoning(drift, 0.5f, false);
    ValuePtr out = make_value(0.0f);
    reckoning.update(out, 0.1f);
    EXPECT_FLOAT_EQ(as_float(out), 0.0f); // nothing yet
    reckoning.receive_value(1.0, make_value(10.0f));
    reckoning.update(out, 0.2f);
    EXPECT_FLOAT_EQ(as_float(out), 10.2f);
    // With the update above this makes eleven steps of 0.2, 2.2 seconds in all, yet the output
    // stops at 10 + 0.5.
    for (int i = 0; i < 10; ++i)
        reckoning.update(out, 0.2f);
    EXPECT_FLOAT_EQ(as_float(out), 10.5f);
    // Older values are ignored; one of the same stamp restarts the course.
    reckoning.receive_value(0.5, make_value(0.0f));
    reckoning.update(out, 0.1f);
    EXPECT_FLOAT_EQ(as_float(out), 10.5f);
    // The elapsed time starts over as well, so the next update gives 20 + 0.1 and not a capped
    // 20.5.
    reckoning.receive_value(1.0, make_value(20.0f));
    reckoning.update(out, 0.1f);
    EXPECT_FLOAT_EQ(as_float(out), 20.1f);
}

TEST_F(DeadReckoningTest, FarValuesGlideNearOnesEndTheGlideAndTheFirstNeverCorrects)
{
    // A cap of 0 does not hold the course back: the test expects it to run on for 1.5 glide times.
    net::DeadReckoning reckoning(drift, 0.0f, true);
    const float glide = reckoning.correction_time();
    ASSERT_GT(glide, 0.0f);
    ValuePtr out = make_value(0.0f);
    reckoning.receive_value(1.0, make_value(0.0f));
    // The first value has no earlier course to glide from.
    EXPECT_FALSE(reckoning.correcting());
    reckoning.update(out, 0.0f);
    reckoning.receive_value(2.0, make_value(1.0f));
    EXPECT_TRUE(reckoning.correcting());
    reckoning.update(out, glide / 2.0f);
    // Halfway between the old course (0) and the new one (1 + glide / 2).
    EXPECT_NEAR(as_float(out), 0.5f * (1.0f + glide / 2.0f), 1e-5f);
    // Now 1.5 glide times have passed since the value 1 arrived, so the blend is over and only the
    // new course is left.
    reckoning.update(out, glide);
    EXPECT_FALSE(reckoning.correcting());
    EXPECT_NEAR(as_float(out), 1.0f + 1.5f * glide, 1e-5f);
    // A far value starts a glide; a near one right after ends it.
    reckoning.receive_value(3.0, make_value(100.0f));
    EXPECT_TRUE(reckoning.correcting());
    reckoning.update(out, 0.0f);
    EXPECT_LT(as_float(out), 100.0f); // the glide starts from the old course
    // A value within the threshold of the course (the extrapolation before the blend) ends it.
    reckoning.receive_value(3.1, make_value(100.01f));
    EXPECT_FALSE(reckoning.correcting());
    reckoning.update(out, 0.0f);
    EXPECT_FLOAT_EQ(as_float(out), 100.01f);
}

TEST_F(DeadReckoningTest, WithoutGlideOrInterpolatorTheValueJumps)
{
    // Gliding is switched off by the last argument, so even a far value takes effect at once.
    net::DeadReckoning jumping(drift, 0.0f, false);
    ValuePtr out = make_value(0.0f);
    jumping.receive_value(1.0, make_value(0.0f));
    jumping.update(out, 0.0f);
    jumping.receive_value(2.0, make_value(5.0f));
    EXPECT_FALSE(jumping.correcting());
    jumping.update(out, 0.0f);
    EXPECT_FLOAT_EQ(as_float(out), 5.0f);

    const auto hold = [](const ValuePtr& o, const ValuePtr& from, float) {
        slot_value<ValueVEC3I>({o}, 0) = slot_value<ValueVEC3I>({from}, 0);
    };
    // Gliding is on here, but Interpolators registers no default for VEC3I. The cells therefore
    // jump to 9 within a step of 0.001 instead of blending.
    net::DeadReckoning cells(hold, 0.0f, true);
    ValuePtr cell = make_value(glm::ivec3(0));
    cells.receive_value(1.0, make_value(glm::ivec3(0)));
    cells.update(cell, 0.0f);
    cells.receive_value(2.0, make_value(glm::ivec3(9, 9, 9)));
    cells.update(cell, 0.001f);
    EXPECT_EQ(slot_value<ValueVEC3I>({cell}, 0), glm::ivec3(9, 9, 9));
}

// Records each angle it is given, so the test can see what the system applied and how often.
struct Dial : com::File {
    Dial() : com::File("dial") {}
    void register_functions() override
    {
        com::File::register_functions();
        register_function(bind("set_angle", [this](float a) { angles.push_back(a); }));
    }
    std::vector<float> angles;
};

// Offers an extrapolate function of two units per second, but only when good is set; otherwise it
// is an item that cannot serve as an extrapolator.
struct Spinner : com::File {
    Spinner(std::string name, bool good) : com::File(std::move(name)), good(good) {}
    void register_functions() override
    {
        com::File::register_functions();
        if (good)
            register_function(bind("extrapolate", [](float& out, float from, float dt) { out = from + 2.0f * dt; }));
    }
    bool good;
};

TEST_F(DeadReckoningTest, SystemRegistersThroughReflectionAndFollowsItsItems)
{
    auto* system = net::dead_reckoning_system();
    auto* holder = tree.root()->push_back<com::Folder>(std::string("holder"));
    auto* dial = holder->push_back<Dial>();
    tree.root()->push_back<Spinner>("bad", false);
    tree.root()->push_back<Spinner>("good", true);
    // Goes through the reflected function table, so the item, the setter and the extrapolator are
    // all named by path or string.
    const auto reg = [&](const char* extrapolator) {
        Arguments arguments{make_value(std::vector<std::string>{"holder", "dial"}),
                            make_value(std::string("set_angle")), make_value(std::vector<std::string>{extrapolator}),
                            make_value(0.0f)};
        invoke(system->functions(), "register_property", arguments);
    };
    // The item exists but has no extrapolate function, so the registration must leave nothing
    // behind.
    reg("bad");
    EXPECT_FALSE(system->has_property(dial, "set_angle"));
    EXPECT_TRUE(system->dead_reckoned_folder()->empty());
    reg("good");
    ASSERT_TRUE(system->has_property(dial, "set_angle"));
    // No value has been received yet, and the setter is still called once, with 0.
    system->update(0.1f);
    EXPECT_EQ(dial->angles, (std::vector<float>{0.0f}));
    system->receive_value(dial, "set_angle", 1.0, make_value(1.0f));
    system->update(0.5f);
    // 1 + 2 * 0.5 = 2, at the spinner's rate of two units per second.
    EXPECT_FLOAT_EQ(dial->angles.back(), 2.0f);

    // This takes the dial out of the tree along with its holder. The system is expected to have
    // dropped the registration after the next update.
    tree.root()->erase(holder);
    system->update(0.1f);
    EXPECT_EQ(system->registered_items(), 0u);
    EXPECT_TRUE(system->dead_reckoned_folder()->empty());
}

} // namespace
