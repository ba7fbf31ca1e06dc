/*
 * Feeds byte strings to a harness that passes them to a server or a client driver, and asks it
 * after the inputs whether its state is still consistent. The first byte of an input selects the
 * receiver and sender, the rest is the packet. recorded_inputs builds well-formed packets; one
 * test changes them at random or replaces them with noise, the other feeds them as they are.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "driver_fixture.hpp"
#include "net/detail/dispatch_harness.hpp"

namespace {

using net::testing::Bytes;
using net::testing::packet;

// Valid inputs to mutate: a greeting with tables and welcome (to the client), a ready, id
// messages and remote calls (to the server), replication, and prediction's input (to the
// server, from the owner and from another client), state and tick (to the client), selector
// byte first.
std::vector<Bytes> recorded_inputs()
{
    // Puts the selector in front of a finished packet: 1 goes to the client, 0 and 2 to the server
    // from two different clients.
    auto with = [](std::uint8_t selector, const Bytes& bytes) {
        Bytes input{selector};
        input.insert(input.end(), bytes.begin(), bytes.end());
        return input;
    };
    // A remote call of "add" on "target" with the arguments 3 and 4, each written as a type byte
    // and an int. The ids are computed from the names by static functions, so no table has to
    // exist yet.
    Bytes call{1};
    net::wire::Writer writer(call);
    writer.u32(net::ContextIdTable::path_id(std::vector<std::string>{"target"}));
    writer.u32(net::ContextIdTable::name_id("add"));
    writer.u8(2);
    writer.i32(3);
    writer.u8(2);
    writer.i32(4);
    Bytes replication{2};
    net::wire::Writer values(replication);
    values.f64(2.5);
    values.u16(1);
    values.u32(net::ContextIdTable::path_id(std::vector<std::string>{"target"}));
    values.u8(1);
    values.u32(net::ContextIdTable::name_id("add"));
    values.u8(2);
    values.i32(9);
    const auto pawn = net::ContextIdTable::path_id(std::vector<std::string>{"pawn"});
    const auto vec3 = [](net::wire::Writer& w, float x) {
        w.u8(12);
        for (float v : {x, 0.0f, 1.0f})
            w.f32(v);
    };
    // Message type 3 has a second byte for its kind: 1 is input, 2 is state and 3 is tick.
    Bytes input{3, 1};
    net::wire::Writer inputs(input);
    inputs.u32(pawn);
    // Must equal the number of entries the loop writes, or the packet would no longer be a valid
    // start for the mutations.
    inputs.u8(3);
    for (std::uint32_t tick = 1; tick <= 3; ++tick) {
        inputs.u32(tick);
        inputs.u8(1);
        vec3(inputs, 1.0f);
    }
    Bytes state{3, 2};
    net::wire::Writer states(state);
    states.u32(35);
    states.u32(pawn);
    states.u8(1);
    vec3(states, 4.0f);
    const Bytes tick{3, 3, 30, 0, 0, 0};
    const Bytes paths = net::ContextIdTable::write_path_ids(5, {{"target"}, {"net", "driver"}}).at(0);
    const Bytes names = net::ContextIdTable::write_name_ids(7, {"add", "owner"}).at(0);
    // Some packets repeat a message, and the last one has a state both before and after the tick,
    // so these orders are covered without relying on a mutation.
    return {
        with(1, packet({paths, names, {8, 2, 0, 0, 0}})),
        with(0, packet({{9}})),
        with(2, packet({net::ContextIdTable::write_path_ids(4, {{"a", "b"}}).at(0), call})),
        with(0, packet({call, call, names})),
        with(1, packet({call})),
        with(1, packet({replication, replication})),
        with(0, packet({replication})),
        with(0, packet({input, input})),
        with(2, packet({input})),
        with(1, packet({tick, state})),
        with(1, packet({state, tick, state})),
    };
}

TEST(DispatchFuzz, RandomAndMutatedPacketsLeaveBothDriversConsistent)
{
    // A fixed seed makes a failing run and input number repeatable.
    std::mt19937_64 random(99);
    std::uniform_int_distribution<int> byte(0, 255);
    const auto inputs = recorded_inputs();
    for (int run = 0; run < 40; ++run) {
        // A new harness for each run; within a run, state builds up over 250 inputs, so later ones
        // meet tables and peers left by earlier ones.
        net::detail::DispatchHarness harness;
        for (int i = 0; i < 250; ++i) {
            Bytes input;
            if (i % 3 == 0) {
                // One input in three is noise of 1 to 64 bytes, selector included.
                input.resize(1 + random() % 64);
                for (auto& b : input)
                    b = static_cast<std::uint8_t>(byte(random));
            } else {
                input = inputs[random() % inputs.size()];
                // From 0 to 5 edits, so about one in six of these inputs stays valid.
                const int edits = static_cast<int>(random() % 6);
                for (int e = 0; e < edits && input.size() > 1; ++e) {
                    // Positions start at 1, which keeps the selector and means that a cut leaves
                    // at least one byte. The loop stops at size 1, where the modulus would be
                    // zero.
                    const std::size_t at = 1 + random() % (input.size() - 1);
                    switch (random() % 4) {
                    case 0:
                        input[at] = static_cast<std::uint8_t>(byte(random));
                        break;
                    case 1:
                        input.resize(at);
                        break;
                    case 2:
                        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                                     static_cast<std::uint8_t>(byte(random)));
                        break;
                    default:
                        input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                    }
                }
            }
            ASSERT_NO_THROW(harness.feed(input)) << "run " << run << " input " << i;
            // Checked after each input, so that a broken state is reported with the input that
            // caused it and not some steps later.
            const std::string problem = harness.check();
            ASSERT_TRUE(problem.empty()) << problem;
        }
    }
}

TEST(DispatchFuzz, RecordedInputsAreHandled)
{
    // One harness takes the inputs in order, so the ids taught by the first packets are known to
    // later ones.
    net::detail::DispatchHarness harness;
    for (const auto& input : recorded_inputs())
        harness.feed(input);
    EXPECT_EQ(harness.check(), "");
}

} // namespace
