/*
 * Plays properties back through the interpolation and dead reckoning systems while their items
 * misbehave: a setter erases its own item, a setter throws, or an adapter item is erased while
 * properties still use it. Items count calls in integers owned by the test body, which stay
 * readable once an item is gone. The first two tests run the same checks on both systems through a
 * table of functions. The third registers by path and through reflected functions, then compares
 * the counts from before and after the erasure. Everything acts on the tree that the fixture has
 * made current.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "net/interpolation/interpolation.hpp"
#include "net/systems/dead_reckoning_system.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net_tree.hpp"

namespace {

using namespace com::Reflection;

// Two FLOAT setters that count their calls in `calls` (outside the item, which may go) and,
// when told, erase the item or throw.
struct Fragile : com::File {
    Fragile(std::string name, int* calls, bool erase_itself, bool throws)
        : com::File(std::move(name)), calls(calls), erase_itself(erase_itself), throws(throws)
    {
    }
    void register_functions() override
    {
        com::File::register_functions();
        // Both setters share one body and one counter, so the count gives the total and not which
        // of them ran.
        for (const char* setter : {"set_a", "set_b"})
            register_function(bind(setter, [this](float) {
                // Counted first, so that a call which then throws or erases the item is included.
                ++*calls;
                if (throws)
                    throw std::runtime_error("broken setter");
                // Erasing can destroy this object and the closure with it, so nothing may touch a
                // member after it.
                if (erase_itself)
                    folder()->erase(this);
            }));
    }
    com::ContextItem* clone() override { return nullptr; }
    int* calls;
    bool erase_itself;
    bool throws;
};

// An item with a reflected "interpolate" and "extrapolate" of FLOAT that count their calls.
struct Adapter : com::File {
    Adapter(int* calls) : com::File("adapter"), calls(calls) {}
    void register_functions() override
    {
        com::File::register_functions();
        // Filled in by hand because the result goes back through an argument: slot 0 is written,
        // the other slots are read.
        Function interpolate;
        interpolate.name = "interpolate";
        interpolate.signature = {Type::FLOAT, Type::FLOAT, Type::FLOAT, Type::FLOAT};
        interpolate.call = [this](Arguments& arguments) {
            ++*calls;
            // Slot 2 is passed on unchanged. The tests check how often the adapter is called, not
            // what it yields.
            slot_value<ValueFLOAT>(arguments, 0) = slot_value<ValueFLOAT>(arguments, 2);
        };
        register_function(interpolate);
        Function extrapolate;
        extrapolate.name = "extrapolate";
        extrapolate.signature = {Type::FLOAT, Type::FLOAT, Type::FLOAT};
        extrapolate.call = [this](Arguments& arguments) {
            ++*calls;
            slot_value<ValueFLOAT>(arguments, 0) = slot_value<ValueFLOAT>(arguments, 1);
        };
        register_function(extrapolate);
    }
    com::ContextItem* clone() override { return nullptr; }
    int* calls;
};

// The simplest extrapolation: the value stays as it was and the last parameter is ignored. The
// braces build a temporary list around the pointer, so the assignment changes the value `out`
// points to.
void hold(const ValuePtr& out, const ValuePtr& from, float)
{
    slot_value<ValueFLOAT>({out}, 0) = slot_value<ValueFLOAT>({from}, 0);
}

// The two round systems behind one face: register a property, feed it a value, run a round.
struct System {
    const char* name;
    std::function<void(com::ContextItem*, const std::string&)> add;
    std::function<bool(com::ContextItem*, const std::string&)> has;
    std::function<void(com::ContextItem*, const std::string&, double, float)> feed;
    std::function<void(float)> round;
};

// Each function looks its system up when it is called, so it acts on the tree current at that
// moment, not on the one current when the table was built.
std::vector<System> systems()
{
    return {
        {"interpolation",
         [](com::ContextItem* item, const std::string& name) {
             net::interpolation_system()->register_property(item, name, 0.1f);
         },
         [](com::ContextItem* item, const std::string& name) {
             return net::interpolation_system()->has_property(item, name);
         },
         [](com::ContextItem* item, const std::string& name, double time, float value) {
             net::interpolation_system()->add_snapshot(item, name, time, make_value(value));
         },
         [](float dt) { net::interpolation_system()->update(dt); }},
        {"dead reckoning",
         [](com::ContextItem* item, const std::string& name) {
             net::dead_reckoning_system()->register_property(item, name, hold, 1.0f, false);
         },
         [](com::ContextItem* item, const std::string& name) {
             return net::dead_reckoning_system()->has_property(item, name);
         },
         [](com::ContextItem* item, const std::string& name, double time, float value) {
             net::dead_reckoning_system()->receive_value(item, name, time, make_value(value));
         },
         [](float dt) { net::dead_reckoning_system()->update(dt); }},
    };
}

struct PlaybackFaultsTest : ::testing::Test {
    // GoogleTest builds a new fixture for each test, so every test gets a freshly booted tree,
    // shut down when it ends.
    net::testing::NetTree tree;
};

TEST_F(PlaybackFaultsTest, ASetterErasingItsOwnItemEndsThatItemsTurn)
{
    for (const System& system : systems()) {
        SCOPED_TRACE(system.name);
        int calls = 0;
        auto* item = tree.root()->push_back<Fragile>("doomed", &calls, true, false);
        // Neither property is fed a value: the expected counts rely on a round calling the setters
        // even so.
        system.add(item, "set_a");
        system.add(item, "set_b");
        // The first setter of the round frees the item: the second must not run on it.
        system.round(0.02f);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(tree.root()->contains("doomed"));
        // Another round shows that no registration of the freed item is left to run.
        system.round(0.02f);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(PlaybackFaultsTest, AThrowingSetterDropsItsItemAndTheRoundGoesOn)
{
    for (const System& system : systems()) {
        SCOPED_TRACE(system.name);
        int broken_calls = 0, sound_calls = 0;
        auto* broken = tree.root()->push_back<Fragile>("broken", &broken_calls, false, true);
        auto* sound = tree.root()->push_back<Fragile>("sound", &sound_calls, false, false);
        system.add(broken, "set_a");
        system.add(sound, "set_a");
        ::testing::internal::CaptureStderr();
        // The exception must not leave the round. The first round calls both setters and drops the
        // broken item, the second calls only the sound one, which gives the counts 1 and 2.
        EXPECT_NO_THROW(system.round(0.02f));
        EXPECT_NO_THROW(system.round(0.02f));
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(broken_calls, 1);
        EXPECT_EQ(sound_calls, 2);
        EXPECT_FALSE(system.has(broken, "set_a"));
        EXPECT_TRUE(system.has(sound, "set_a"));
        // The message has to name the item, the setter and the exception's own text.
        EXPECT_NE(log.find("'broken' is dropped: its 'set_a' threw: broken setter"), std::string::npos) << log;
        // Clears both items so that the next system starts with new ones under the same names.
        tree.root()->erase(broken);
        tree.root()->erase(sound);
    }
}

TEST_F(PlaybackFaultsTest, AnAdapterItemErasedWhileInUseIsCalledNoMore)
{
    int setter_calls = 0, adapter_calls = 0;
    auto* item = tree.root()->push_back<Fragile>("shown", &setter_calls, false, false);
    auto* adapter = tree.root()->push_back<Adapter>(&adapter_calls);
    auto* interpolation = net::interpolation_system();
    // Registered by path here and looked up by pointer further down; both forms must lead to one
    // property.
    interpolation->register_property(std::vector<std::string>{"shown"}, "set_a", 0.1f);
    Arguments set_interpolator{make_value(std::vector<std::string>{"shown"}), make_value(std::string("set_a")),
                               make_value(std::vector<std::string>{"adapter"})};
    // Called through the reflected functions, where the adapter is given as a path to an item and
    // not as a C++ function.
    invoke(interpolation->functions(), "set_interpolator", set_interpolator);
    // The same adapter serves "set_b" too, this time with its "extrapolate".
    Arguments reckon{make_value(std::vector<std::string>{"shown"}), make_value(std::string("set_b")),
                     make_value(std::vector<std::string>{"adapter"}), make_value(1.0f)};
    invoke(net::dead_reckoning_system()->functions(), "register_property", reckon);
    ASSERT_TRUE(net::dead_reckoning_system()->has_property(item, "set_b"));
    // Two snapshots 0.2 s apart give the interpolator a pair to work between. One goes in by path
    // and one by pointer, and both must land in the same property.
    interpolation->add_snapshot(std::vector<std::string>{"shown"}, "set_a", 1.0, make_value(1.0f));
    interpolation->add_snapshot(item, "set_a", 1.2, make_value(2.0f));
    net::dead_reckoning_system()->receive_value(item, "set_b", 1.0, make_value(1.0f));
    interpolation->update(0.02f);
    net::dead_reckoning_system()->update(0.02f);
    // One call from each system makes at least 2. The exact number is kept, because it must not
    // change once the adapter is gone.
    const int used = adapter_calls;
    EXPECT_GE(used, 2);
    // Both adapters lose their item; the properties stay shown, the adapter is not reached.
    tree.root()->erase(adapter);
    for (int round = 0; round < 3; ++round) {
        interpolation->update(0.02f);
        net::dead_reckoning_system()->update(0.02f);
    }
    EXPECT_EQ(adapter_calls, used);
    // Two properties, each set once in the round before the erasure and once in each of the three
    // after it: 2 * (1 + 3) = 8. Losing the adapter therefore does not stop the setters.
    EXPECT_EQ(setter_calls, 8);
    // The path forms reach the same registrations.
    interpolation->unregister_property(std::vector<std::string>{"shown"}, "set_a");
    net::dead_reckoning_system()->unregister_property(std::vector<std::string>{"shown"}, "set_b");
    EXPECT_FALSE(interpolation->has_property(item, "set_a"));
    EXPECT_FALSE(net::dead_reckoning_system()->has_property(item, "set_b"));
}

} // namespace
