// Prediction on one driver over the recording socket: registration and its links, the
// server's input queue and states, the tick broadcast, and the client's steps, tick sync,
// smoothing and reconciliation.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "com/link.hpp"
#include "driver_fixture.hpp"
#include "net/config.hpp"
#include "net/serialized_value.hpp"
#include "net/systems/prediction_system.hpp"
#include "../walker.hpp"

namespace {

using namespace net::testing;
using namespace com::Reflection;
using Prediction = net::PredictionSystem;

using Input = std::pair<std::uint32_t, std::vector<ValuePtr>>;

ValuePtr vec3(float x, float y = 0.0f, float z = 0.0f) { return make_value(glm::vec3(x, y, z)); }

// Builds an input packet as a client sends it: tag 3, kind 1, the object id, the number of inputs,
// then for each input its tick, its number of values and the values. Both counts are one byte, so
// lists must stay below 256. It checks nothing, which lets tests build messages the server has to
// refuse.
Bytes input_message(std::uint32_t object_id, const std::vector<Input>& inputs)
{
    Bytes bytes{3, 1};
    net::wire::Writer writer(bytes);
    writer.u32(object_id);
    writer.u8(static_cast<std::uint8_t>(inputs.size()));
    for (const auto& [tick, values] : inputs) {
        writer.u32(tick);
        writer.u8(static_cast<std::uint8_t>(values.size()));
        for (const auto& value : values)
            net::serialize_value(writer, value);
    }
    return bytes;
}

// Builds a server state, kind 2. Here the tick comes before the object id, the reverse of an input
// message, and there is one list of values for that one tick.
Bytes state_message(std::uint32_t tick, std::uint32_t object_id, const std::vector<ValuePtr>& values)
{
    Bytes bytes{3, 2};
    net::wire::Writer writer(bytes);
    writer.u32(tick);
    writer.u32(object_id);
    writer.u8(static_cast<std::uint8_t>(values.size()));
    for (const auto& value : values)
        net::serialize_value(writer, value);
    return bytes;
}

Bytes tick_message(std::uint32_t tick)
{
    Bytes bytes{3, 3};
    net::wire::Writer(bytes).u32(tick);
    return bytes;
}

// One decoded prediction message. The kind tells which fields were filled: 3 sets only the tick, 2
// sets everything, and an input message leaves the tick at 0 because each of its entries has its
// own.
struct Decoded {
    int kind = 0;
    std::uint32_t tick = 0;
    std::uint32_t object_id = 0;
    std::vector<std::pair<std::uint32_t, glm::vec3>> entries; // input (tick, value) or state (tick, value)
};

// Undoes the three builders above for messages the system sent. It expects vec3 values only and
// reads any kind other than 2 and 3 as inputs. An input with several values gives several entries
// with the same tick.
Decoded decode(const Bytes& message)
{
    net::wire::Reader reader(message);
    reader.u8();
    Decoded decoded;
    decoded.kind = reader.u8();
    if (decoded.kind == 3) {
        decoded.tick = reader.u32();
    } else if (decoded.kind == 2) {
        decoded.tick = reader.u32();
        decoded.object_id = reader.u32();
        const int count = reader.u8();
        for (int i = 0; i < count; ++i)
            decoded.entries.emplace_back(decoded.tick, slot_value<ValueVEC3>({net::deserialize_value(reader)}, 0));
    } else {
        decoded.object_id = reader.u32();
        const int n = reader.u8();
        for (int i = 0; i < n; ++i) {
            const std::uint32_t tick = reader.u32();
            const int count = reader.u8();
            for (int v = 0; v < count; ++v)
                decoded.entries.emplace_back(tick, slot_value<ValueVEC3>({net::deserialize_value(reader)}, 0));
        }
    }
    // Reading must succeed and end exactly at the last byte, so a field too many or too few fails
    // here, in whichever test did the decoding.
    EXPECT_TRUE(reader.ok() && reader.at_end());
    return decoded;
}

struct PredictionTest : DriverTest {
    Prediction& prediction = *net::prediction_system();
    // The id of a path holding just "walker", so it matches a Walker directly under the root with
    // its default name. Walkers in folders or with other names need an id computed from their own
    // path.
    const std::uint32_t walker_id = net::ContextIdTable::path_id(std::vector<std::string>{"walker"});

    // The prediction messages the last steps sent to `peer`.
    std::vector<Decoded> sent_to(int peer)
    {
        // Reads what the socket has recorded since it was last cleared. Tests that want the output
        // of a single step clear socket->sent just before it.
        std::vector<Decoded> found;
        for (const auto& message : messages_to(*socket, peer, 3))
            found.push_back(decode(message));
        return found;
    }
    // Gives a server with one finished client and a registered walker that has had no input yet.
    // The tests using it send as peer 1, the id of that client.
    Walker* server_walker()
    {
        serve();
        ready_client();
        auto* walker = tree.root()->push_back<Walker>();
        prediction.register_object(walker, 0.01f);
        return walker;
    }
    // Starts the client role and completes it with a welcome (tag 8) that assigns id 1. The sent
    // list is cleared so later checks see prediction traffic only. A failing ASSERT leaves only
    // this helper, not the test calling it.
    void connect_as_client()
    {
        ASSERT_TRUE(driver.start_client("127.0.0.1", 1));
        socket->connect_to_server();
        receive(0, packet({{8, 1, 0, 0, 0}}));
        socket->sent.clear();
    }
    // Hands one message to prediction as the driver would, without a step.
    void deliver(int sender, const Bytes& message)
    {
        // The tag byte is read off first, because the handler expects a reader standing at the
        // kind byte.
        net::wire::Reader reader(message);
        reader.u8();
        prediction.on_prediction_message(sender, reader);
    }
    // Runs `n` client rounds of one step each (the first without a round before it).
    void steps(int n)
    {
        for (int i = 0; i < n; ++i) {
            // update opens a new round and with it a new allowance of catch-up steps. The first
            // pass skips it so that a caller who has just called update does not open two rounds
            // in a row.
            if (i > 0)
                prediction.update(0.0f);
            driver.next_fixed_step();
        }
    }
    // A walker registered on a connected client and stepped `n` times (moving 1 in x a step).
    Walker* stepped_walker(int n)
    {
        // The walker gets its default name, so walker_id refers to it. With a command of 1 in x,
        // its position after n steps is n when it starts at zero, and tests can read the tick
        // offset straight from x.
        auto* walker = tree.root()->push_back<Walker>();
        walker->command = glm::vec3(1, 0, 0);
        prediction.register_object(walker, 0.01f);
        prediction.update(0.0f);
        steps(n);
        return walker;
    }
    // Rounds of one step each.
    void rounds(int n)
    {
        for (int i = 0; i < n; ++i) {
            prediction.update(1.0f / 30.0f);
            driver.next_fixed_step();
        }
    }
    // A server with its client, or a synced client (the socket restarted), and `n` walkers
    // registered in `folder`, each moving (on a server: given a first input).
    std::vector<Walker*> registered_walkers(bool server, com::Folder& folder, int n)
    {
        // Tests call this once per role in one loop, so the connection of the previous pass has to
        // be ended before the other role starts.
        driver.socket().stop();
        if (server) {
            serve();
            ready_client();
        } else {
            connect_as_client();
            deliver(0, tick_message(7));
        }
        std::vector<Walker*> walkers;
        for (int i = 0; i < n; ++i) {
            walkers.push_back(folder.push_back<Walker>("w" + std::to_string(i)));
            walkers.back()->command = glm::vec3(1, 0, 0);
            prediction.register_object(walkers.back(), 0.01f);
            // These walkers sit in a folder, so their ids come from the path below the root rather
            // than from walker_id.
            const auto id = net::ContextIdTable::path_id(walkers.back()->path(tree.root()));
            // A server leaves an item idle until its first input arrives. Without this message the
            // walkers would never be simulated, and tests that erase items during a step would
            // exercise nothing. receive also runs a step, so the input is used at once.
            if (server)
                receive(1, packet({input_message(id, {{prediction.step, {vec3(1)}}})}));
        }
        return walkers;
    }
    // A client synced at `tick` (ping 0: the target is tick + 4) with a walker stepped `n` times.
    Walker* client_walker(std::uint32_t tick, int n)
    {
        connect_as_client();
        deliver(0, tick_message(tick));
        return stepped_walker(n);
    }
};

// Shows which functions each role insists on. A client needs gather_input, simulate, get_state and
// set_state but no owner; a server can do without gather_input but needs set_state and an owner.
// An item that falls short is refused quietly, with no link made.
TEST_F(PredictionTest, RegistrationAsksForTheFunctionsOfItsRole)
{
    struct Row {
        bool server;
        Walker::Offers offers;
        bool registered;
    };
    const std::vector<Row> rows{
        {false, {}, true},
        {false, {.gather_input = false}, false},
        {false, {.simulate = false}, false},
        {false, {.get_state = false}, false},
        {false, {.set_state = false}, false},
        {false, {.owner = false}, true},
        {true, {}, true},
        {true, {.gather_input = false}, true},
        {true, {.set_state = false}, false},
        {true, {.owner = false}, false},
    };
    // The client rows run first, before serve is called, since a driver that is not serving
    // applies the client's rules. The counter in the names advances only for rows of the current
    // role, and the role digit keeps the two sets apart.
    for (bool server : {false, true}) {
        if (server)
            serve();
        int n = 0;
        for (const Row& row : rows) {
            if (row.server != server)
                continue;
            auto* walker =
                tree.root()->push_back<Walker>("w" + std::to_string(server) + std::to_string(n++), row.offers);
            prediction.register_object(walker, 0.01f);
            EXPECT_EQ(prediction.is_registered(walker), row.registered) << walker->name();
            EXPECT_EQ(prediction.link_of(*walker) != nullptr, row.registered) << walker->name();
        }
    }
}

// The links in the predicted folder are the registrations: adding one registers its target and
// erasing it unregisters, whether the link came from a call or by hand. Two items both named
// walker still get separate links, the second as walker0.link.
TEST_F(PredictionTest, EachItemHasALinkOfItsOwnAndLinksRegister)
{
    auto* first = tree.root()->push_back<Walker>();
    auto* other = tree.root()->push_back<com::Folder>("other")->push_back<Walker>();
    Arguments path{make_value(std::vector<std::string>{"walker"})};
    invoke(prediction.functions(), "register_object", path);
    // Registering the same path twice must leave one link, as the count of two further down shows
    // once the other walker has joined.
    invoke(prediction.functions(), "register_object", path);
    prediction.register_object(other, 0.01f);
    com::Folder& predicted = *prediction.predicted_folder();
    EXPECT_EQ(predicted.find<com::Link>("walker.link")->target(), first);
    EXPECT_EQ(predicted.find<com::Link>("walker0.link")->target(), other);
    EXPECT_EQ(predicted.items().size(), 2u);
    // The invoke passed a path and no threshold, so this is the default value.
    EXPECT_FLOAT_EQ(prediction.client_object(first)->threshold, 0.01f);

    // Erasing the second item's link leaves the first registered.
    predicted.erase(std::string_view("walker0.link"));
    EXPECT_FALSE(prediction.is_registered(other));
    EXPECT_TRUE(prediction.is_registered(first));

    // A link placed by hand registers its target; erasing it unregisters.
    predicted.push_back<com::Link>(std::string("mine.link"), other);
    EXPECT_TRUE(prediction.is_registered(other));
    EXPECT_EQ(predicted.items().size(), 2u);
    invoke(prediction.functions(), "unregister_object", path);
    EXPECT_FALSE(prediction.is_registered(first));
    EXPECT_FALSE(predicted.contains("walker.link"));
    predicted.erase(std::string_view("mine.link"));
    EXPECT_FALSE(prediction.is_registered(other));
    // Unregistering an item that is no longer registered does nothing.
    prediction.unregister_object(first);
    EXPECT_TRUE(predicted.empty());
}

TEST_F(PredictionTest, RegistrationsGoWithTheirErasedItems)
{
    // A client table and a server table, each stepping items that are then erased.
    for (bool server : {false, true}) {
        auto* folder = tree.root()->push_back<com::Folder>(server ? "s" : "c");
        std::vector<Walker*> walkers = registered_walkers(server, *folder, 3);
        rounds(2);
        EXPECT_GT(walkers[0]->simulations, 0);
        // Erases one walker directly and later the others through their folder; both ways have to
        // end the registrations. The rounds after each erase make the system step its table while
        // it holds entries whose items are gone.
        folder->erase(walkers[0]);
        rounds(2);
        EXPECT_EQ(prediction.predicted_folder()->items().size(), 2u);
        tree.root()->erase(folder);
        rounds(3);
        EXPECT_TRUE(prediction.predicted_folder()->empty());
        // A new item at a freed address is not taken for the old registration.
        auto* fresh = tree.root()->push_back<Walker>(server ? "fs" : "fc");
        // Registration must not rest on the address alone, since the new walker may be given
        // memory that an erased one occupied.
        EXPECT_FALSE(prediction.is_registered(fresh));
        tree.root()->erase(fresh);
    }
}

TEST_F(PredictionTest, AnItemMayEraseOthersAndUnregisterItselfFromItsOwnStep)
{
    for (bool server : {false, true}) {
        auto* folder = tree.root()->push_back<com::Folder>(server ? "s" : "c");
        std::vector<Walker*> walkers = registered_walkers(server, *folder, 4);
        // Whichever runs first takes every other one with it.
        for (Walker* walker : walkers)
            walker->on_simulate = [this, folder, walker, &walkers] {
                // Erased walkers are set to null, so the loops below pass over them and only the
                // one that ran is left to check. The system must cope with entries going away
                // while it walks its table, including the entry whose simulate is running.
                for (Walker*& other : walkers)
                    if (other && other != walker) {
                        folder->erase(other);
                        other = nullptr;
                    }
                prediction.unregister_object(walker);
            };
        rounds(3);
        EXPECT_EQ(std::count(walkers.begin(), walkers.end(), nullptr), 3);
        for (Walker* walker : walkers)
            if (walker) {
                EXPECT_FALSE(prediction.is_registered(walker));
                // The running walker is simulated once in these three rounds and then no more,
                // because it unregistered itself. The second call on the server came from its
                // setup input.
                EXPECT_EQ(walker->simulations, server ? 2 : 1); // the server had taken a first input
            }
        EXPECT_TRUE(prediction.predicted_folder()->empty());
        tree.root()->erase(folder);
    }
}

TEST_F(PredictionTest, AnItemErasingItselfInItsOwnCallIsCalledNoMore)
{
    // Its other functions are bound to it: after "simulate" erased it, nothing of it is called.
    for (bool server : {false, true}) {
        auto* folder = tree.root()->push_back<com::Folder>(server ? "s" : "c");
        Walker* walker = registered_walkers(server, *folder, 1).front();
        // Nothing may touch the walker after the erase, neither this lambda nor the system, which
        // would normally go on to get_state. The checks below therefore look only at the two
        // folders.
        walker->on_simulate = [folder, walker] { folder->erase(walker); };
        rounds(3);
        EXPECT_TRUE(folder->empty());
        EXPECT_TRUE(prediction.predicted_folder()->empty());
        tree.root()->erase(folder);
    }
}

// The server works through one tick per step. The first message leaves x at 1: tick now - 1 is too
// old and dropped, and now adds 1. In the second message the 50 for now + 1 loses to the stored 2,
// so x becomes 3, and the 4 for now + 2 waits in the queue.
TEST_F(PredictionTest, TheServerSimulatesOneTickPerStepFromItsQueue)
{
    Walker* walker = server_walker();
    for (int i = 0; i < 5; ++i)
        driver.next_fixed_step();
    // Idle until the first input: nothing simulated, nothing sent.
    EXPECT_EQ(walker->simulations, 0);
    EXPECT_TRUE(sent_to(1).empty());
    const std::uint32_t now = prediction.step;
    // The first input sets the queue just below the present step; older ticks are dropped.
    receive(1, packet({input_message(walker_id, {{now - 1, {vec3(100)}}, {now, {vec3(1)}}, {now + 1, {vec3(2)}}})}));
    auto states = sent_to(1);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].kind, 2);
    EXPECT_EQ(states[0].tick, now);
    EXPECT_EQ(states[0].object_id, walker_id);
    EXPECT_EQ(states[0].entries[0].second, glm::vec3(1, 0, 0));
    // A repeated copy keeps the first; the next tick follows.
    socket->sent.clear();
    receive(1, packet({input_message(walker_id, {{now + 1, {vec3(50)}}, {now + 2, {vec3(4)}}})}));
    EXPECT_EQ(walker->position, glm::vec3(3, 0, 0));
    // The state is stamped with the tick that was simulated, so the client can find the matching
    // entry in its history.
    EXPECT_EQ(sent_to(1)[0].tick, now + 1);

    // Ticks without input, by fallback.
    struct Row {
        std::uint8_t fallback;
        glm::vec3 step;
    };
    for (const Row& row : {Row{1, glm::vec3(4, 0, 0)}, Row{0, glm::vec3(0)}}) {
        // In the first pass this step uses the stored 4, and the step after it repeats that input
        // under fallback 1, adding 4 again. In the second pass this step still repeats; then
        // fallback 0 takes effect and the last step adds nothing.
        driver.next_fixed_step(); // the stored tick now + 2 first, then the fallback in force
        prediction.set_input_fallback(walker, row.fallback);
        const glm::vec3 before = walker->position;
        driver.next_fixed_step();
        EXPECT_EQ(walker->position - before, row.step) << int(row.fallback);
    }
}

TEST_F(PredictionTest, TheServerRefusesForeignMalformedAndFarInputs)
{
    Walker* walker = server_walker();
    driver.next_fixed_step();
    const std::uint32_t now = prediction.step;
    // A second client that does not own the walker. The flush lets the driver take it in as a peer
    // before it sends.
    const std::uint32_t other_client = socket->connect_client();
    driver.flush();
    struct Row {
        const char* what;
        int sender;
        Bytes message;
    };
    // One bad part spoils the whole message: in the second row the first input is well formed, yet
    // it must not be queued either. The count has to be from one to three, the number of inputs a
    // client sends at most.
    const std::vector<Row> rows{
        {"not the owner", static_cast<int>(other_client), input_message(walker_id, {{now, {vec3(1)}}})},
        {"a value of another type", 1, input_message(walker_id, {{now, {vec3(1)}}, {now + 1, {make_value(1.0f)}}})},
        {"another value count", 1, input_message(walker_id, {{now, {vec3(1), vec3(2)}}})},
        {"no input", 1, input_message(walker_id, {})},
        {"four inputs", 1,
         input_message(walker_id,
                       {{now, {vec3(1)}}, {now + 1, {vec3(1)}}, {now + 2, {vec3(1)}}, {now + 3, {vec3(1)}}})},
        {"an unknown object", 1, input_message(12345, {{now, {vec3(1)}}})},
    };
    for (const Row& row : rows) {
        receive(row.sender, packet({row.message}));
        EXPECT_EQ(walker->simulations, 0) << row.what;
        EXPECT_FALSE(prediction.server_object(walker)->queue.inputs.size() > 0) << row.what;
    }
    // Only the window above the queue is taken (the first input puts the queue below the step).
    receive(1, packet({input_message(walker_id, {{prediction.step + Prediction::input_window, {vec3(1)}}})}));
    EXPECT_TRUE(prediction.server_object(walker)->queue.inputs.empty());
    receive(1, packet({input_message(walker_id, {{prediction.step - 1 + Prediction::input_window, {vec3(1)}}})}));
    EXPECT_EQ(prediction.server_object(walker)->queue.inputs.size(), 1u);
    EXPECT_EQ(walker->simulations, 0);
}

// The broadcast carries the tick of the step it is sent in, before the counter moves on. Counting
// from 0, the thirtieth step is tick 29 and the sixtieth is 59. The 61st step shows that nothing
// extra follows.
TEST_F(PredictionTest, TheServerBroadcastsItsTickInTheThirtiethStep)
{
    serve();
    socket->connect_client();
    std::vector<std::pair<int, std::uint32_t>> ticks;
    for (int n = 1; n <= 61; ++n) {
        // Cleared before each step, so a tick found afterwards belongs to step n.
        socket->sent.clear();
        const std::uint32_t before = prediction.step;
        driver.next_fixed_step();
        for (const auto& message : sent_to(1))
            if (message.kind == 3)
                ticks.emplace_back(n, message.tick);
        EXPECT_EQ(prediction.step, before + 1);
    }
    EXPECT_EQ(ticks, (std::vector<std::pair<int, std::uint32_t>>{{30, 29}, {60, 59}}));
}

// A tick message sets the target ahead of the server's tick: by 4 with no known ping and by 8 with
// a ping of 0.1 s. The client's own step is moved only when it is more than 4 away from the
// target, in either direction, so small differences do not make it jump.
TEST_F(PredictionTest, TickSyncAimsTheRoundTripAndTheLeadAhead)
{
    connect_as_client();
    auto* walker = tree.root()->push_back<Walker>();
    prediction.register_object(walker, 0.01f);
    struct Row {
        const char* what;
        int sender;
        float ping;
        std::uint32_t tick;
        std::uint32_t step_before;
        std::uint32_t target, step_after, acknowledged;
    };
    // The rows build on each other: target and acknowledged tick carry over, while the step is set
    // for each row. In the fifth, tick 110 gives target 118; the step 113 is 5 behind, so step and
    // acknowledged tick both become 118. The first sync moves the step too but leaves the
    // acknowledged tick at 0.
    const std::vector<Row> rows{
        {"from another peer", 2, 0.1f, 100, 0, 0, 0, 0},
        {"first: a 0.1 s round trip gives tick + 8", 0, 0.1f, 100, 0, 108, 108, 0},
        {"an older tick", 0, 0.1f, 90, 108, 108, 108, 0},
        {"4 steps behind: kept", 0, 0.1f, 104, 108, 112, 108, 0},
        {"5 steps behind: resync", 0, 0.1f, 110, 113, 118, 118, 118},
        {"4 steps ahead: kept", 0, 0.1f, 115, 127, 123, 127, 118},
        {"5 steps ahead: resync", 0, 0.1f, 120, 133, 128, 128, 128},
        {"an unknown ping counts as none", 0, -1.0f, 200, 204, 204, 204, 128},
    };
    for (const Row& row : rows) {
        socket->ping_seconds = row.ping;
        prediction.step = row.step_before;
        // Delivered without running a step, since a step would move the counter before it is
        // compared.
        deliver(row.sender, tick_message(row.tick));
        EXPECT_EQ(prediction.target_step, row.target) << row.what;
        EXPECT_EQ(prediction.step, row.step_after) << row.what;
        EXPECT_EQ(prediction.client_object(walker)->last_acknowledged_tick, row.acknowledged) << row.what;
    }
}

// The client predicts without waiting for the server. Synced at tick 10 it starts at 14, which is
// the tick on its first input. Each step sends the newest three inputs, so an input lost with one
// packet comes again in the next two.
TEST_F(PredictionTest, AClientStepsAtOnceKeepsItsHistoryAndSendsTheNewestThree)
{
    Walker* walker = client_walker(10, 1);
    // The first step reads the state before gathering and sets nothing.
    EXPECT_EQ(walker->take_calls(), (std::vector<std::string>{"get_state", "gather_input", "simulate", "get_state"}));
    EXPECT_EQ(walker->position, glm::vec3(1, 0, 0));
    auto inputs = sent_to(0);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].entries, (std::vector<std::pair<std::uint32_t, glm::vec3>>{{14, glm::vec3(1, 0, 0)}}));
    // Later steps put the last prediction back first.
    driver.next_fixed_step();
    // set_state has to come first because update may have left a blended state in the item for
    // display. Simulating from that would feed the smoothing back into the prediction.
    EXPECT_EQ(walker->take_calls(), (std::vector<std::string>{"set_state", "gather_input", "simulate", "get_state"}));
    // With the two steps before, this makes 42, more than the 32 entries the history holds. The
    // oldest have been dropped, so it runs from step - 32 to step - 1 without a gap.
    for (int i = 0; i < 40; ++i) {
        prediction.update(0.0f);
        socket->sent.clear();
        driver.next_fixed_step();
    }
    const auto* object = prediction.client_object(walker);
    ASSERT_EQ(object->history.size(), Prediction::max_history);
    EXPECT_EQ(object->history.back().tick, prediction.step - 1);
    EXPECT_EQ(object->history.front().tick, prediction.step - 32);
    inputs = sent_to(0);
    ASSERT_EQ(inputs.size(), 1u);
    const std::uint32_t last = prediction.step - 1;
    EXPECT_EQ(inputs[0].entries.size(), 3u);
    EXPECT_EQ(inputs[0].entries.front().first, last - 2);
    EXPECT_EQ(inputs[0].entries.back().first, last);
}

// A client that has fallen behind simulates several ticks in one driver step, at most three per
// round. Ten behind, the first step does three and the second none, because no update came between
// them. Two behind with a new allowance, it does two and leaves the third.
TEST_F(PredictionTest, AClientBehindItsTargetCatchesUpThreeStepsARound)
{
    Walker* walker = client_walker(10, 1);
    prediction.step = prediction.target_step - 10;
    const int before = walker->simulations;
    prediction.update(0.0f);
    driver.next_fixed_step();
    driver.next_fixed_step(); // same round: the budget is spent
    EXPECT_EQ(walker->simulations - before, 3);
    prediction.update(0.0f);
    prediction.step = prediction.target_step - 2;
    driver.next_fixed_step();
    EXPECT_EQ(walker->simulations - before, 5); // stops at the target
    driver.next_fixed_step();
    EXPECT_EQ(walker->simulations - before, 6); // at the target: one per step
}

// After two steps the predictions are x = 1 and x = 2. update adds up the time since the last
// step: a quarter interval shows 1.25, another half makes three quarters and shows 1.75, and a
// whole one more is capped at the newest prediction, 2.
TEST_F(PredictionTest, TheShownStateBlendsTheLastTwoPredictions)
{
    Walker* walker = client_walker(10, 2);
    const float interval = net::config()->get_update_interval();
    prediction.update(interval * 0.25f);
    EXPECT_NEAR(walker->position.x, 1.25f, 1e-4f);
    prediction.update(interval * 0.5f);
    EXPECT_NEAR(walker->position.x, 1.75f, 1e-4f);
    prediction.update(interval);
    EXPECT_NEAR(walker->position.x, 2.0f, 1e-4f);
}

// A server state is compared with the prediction stored for the same tick. Within the threshold,
// the history is only trimmed up to that tick; otherwise the server's state is set and the later
// inputs are simulated again from it.
TEST_F(PredictionTest, ServerStatesReconcileTheHistory)
{
    connect_as_client();
    deliver(0, tick_message(10));
    // Each row: a fresh walker predicted over five ticks (x = 1 .. 5), then the server's states
    // for ticks given as offsets from the first.
    struct Row {
        const char* what;
        std::vector<std::pair<std::uint32_t, glm::vec3>> states;
        std::size_t history_after;
        glm::vec3 current_after;
        std::vector<glm::vec3> set_states;
    };
    const glm::vec3 predicted(5, 0, 0);
    // The first row differs by 0.005, under the 0.01 threshold, so ticks 2 to 4 remain and
    // set_state is not called. In the second, y is 7 off: the state (2, 7, 0) is set and three
    // inputs of 1 in x lead to (5, 7, 0). The last row acknowledges offset 2 first, so the
    // differing state for offset 1 comes too late to matter.
    const std::vector<Row> rows{
        {"a match only trims", {{1, glm::vec3(2.005f, 0, 0)}}, 3, predicted, {}},
        {"a misprediction replays the later inputs",
         {{1, glm::vec3(2, 7, 0)}},
         3,
         glm::vec3(5, 7, 0),
         {glm::vec3(2, 7, 0)}},
        {"the newest tick mispredicted", {{4, glm::vec3(0, 1, 0)}}, 0, glm::vec3(0, 1, 0), {glm::vec3(0, 1, 0)}},
        {"a tick no longer held replaces the state",
         {{20, glm::vec3(9, 9, 9)}},
         0,
         glm::vec3(9, 9, 9),
         {glm::vec3(9, 9, 9)}},
        {"an acknowledged tick is ignored", {{2, glm::vec3(3, 0, 0)}, {1, glm::vec3(2, 7, 0)}}, 2, predicted, {}},
    };
    for (const Row& row : rows) {
        Walker* walker = stepped_walker(5);
        const std::uint32_t first = prediction.client_object(walker)->history.front().tick;
        // Ordinary steps call set_state as well, so the calls made so far are cleared to leave
        // only those from reconciling.
        walker->set_states.clear();
        for (const auto& [offset, value] : row.states)
            deliver(0, state_message(first + offset, walker_id, {vec3(value.x, value.y, value.z)}));
        const auto* object = prediction.client_object(walker);
        EXPECT_EQ(object->history.size(), row.history_after) << row.what;
        EXPECT_EQ(slot_value<ValueVEC3>(object->current_state, 0), row.current_after) << row.what;
        EXPECT_EQ(walker->set_states, row.set_states) << row.what;
        if (row.history_after > 0) {
            // A replay has to rewrite the stored states too. If the history kept the old ones, the
            // next server state would be compared with outdated predictions and cause another
            // correction.
            EXPECT_EQ(slot_value<ValueVEC3>(object->history.back().state, 0), row.current_after) << row.what;
        }
        // The next row's walker needs the same name to match walker_id, so this one has to leave
        // the tree first.
        tree.root()->erase(walker);
        prediction.update(0.0f);
    }
}

TEST_F(PredictionTest, AStateOfAnotherLayoutIsDroppedWithALogLine)
{
    Walker* walker = client_walker(10, 3);
    walker->set_states.clear();
    ::testing::internal::CaptureStderr();
    // The history holds ticks 14, 15 and 16, so 15 is one the client would normally compare and
    // trim. That all three entries remain shows the state was turned down for its layout: once for
    // the type of its value, once for the number of values.
    deliver(0, state_message(15, walker_id, {make_value(1.0f)}));
    deliver(0, state_message(15, walker_id, {vec3(9), vec3(9)}));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(walker->set_states.empty());
    EXPECT_EQ(prediction.client_object(walker)->history.size(), 3u);
    // Once per object, however many of its states are of another layout.
    std::size_t lines = 0;
    for (std::size_t at = log.find("[net] State of object"); at != std::string::npos;
         at = log.find("[net] State of object", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

// An exception from one item's simulate is caught inside the step: the item loses its
// registration, the reason is logged, and the other items go on. The input of 100 takes the walker
// past 50, so it throws in its first simulation.
TEST_F(PredictionTest, AServerSimulationThatThrowsOnAClientsInputDropsOnlyThatItem)
{
    Walker* walker = server_walker();
    auto* steady = tree.root()->push_back<Walker>("steady");
    prediction.register_object(steady, 0.01f);
    walker->on_simulate = [walker] {
        if (walker->position.x > 50.0f)
            throw std::runtime_error("out of bounds");
    };
    driver.next_fixed_step();
    const std::uint32_t now = prediction.step;
    const std::uint32_t steady_id = net::ContextIdTable::path_id(std::vector<std::string>{"steady"});
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(receive(1,
                            packet({input_message(walker_id, {{now, {vec3(100)}}}),
                                    input_message(steady_id, {{now, {vec3(1)}}, {now + 1, {vec3(1)}}})})));
    EXPECT_NO_THROW(driver.next_fixed_step());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(prediction.is_registered(walker));
    EXPECT_TRUE(prediction.is_registered(steady));
    // One simulation in the step that received both messages and one in the next. The first shows
    // that the throw did not cut short the step for the other item.
    EXPECT_EQ(steady->simulations, 2);
    EXPECT_EQ(walker->simulations, 1);
    EXPECT_NE(log.find("[net] PredictionSystem: 'walker' is dropped: its 'simulate' threw: out of bounds"),
              std::string::npos)
        << log;
}

// The same rule on a client, where simulate throws in its first call after the change. The steady
// walker still gets its three rounds.
TEST_F(PredictionTest, AClientPredictionThatThrowsDropsItsItemAndStepsGoOn)
{
    Walker* walker = client_walker(10, 2);
    auto* steady = tree.root()->push_back<Walker>("steady");
    steady->command = glm::vec3(1, 0, 0);
    prediction.register_object(steady, 0.01f);
    walker->on_simulate = [] { throw std::runtime_error("no ground"); };
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(rounds(3));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(prediction.is_registered(walker));
    EXPECT_TRUE(prediction.is_registered(steady));
    EXPECT_GE(steady->simulations, 3);
    EXPECT_NE(log.find("'walker' is dropped: its 'simulate' threw: no ground"), std::string::npos) << log;
}

// Hostile ticks, the integer stamps of prediction (no tick can be NaN or infinite: the largest
// and the smallest stand for the huge ones). Each row maps the server's sane tick to a hostile
// one for a stretch of rounds; the tick messages and the states of those rounds carry it.
struct HostileTick {
    const char* what;
    // Rounds from the first hostile one; past the end the stream keeps them.
    int rounds;
    // Gets the tick a well-behaved server would send and the one last sent in the same stream, and
    // returns the tick to send instead.
    std::function<std::uint32_t(std::uint32_t sane, std::uint32_t previous)> tick;
    // What the log must show: refused that at least one message was dropped, new_counter that the
    // client gave up its old count and followed the server's.
    bool refused, new_counter;
};

// 30 steps a second for an hour, 108,000 steps. The tests start at 200,000, so going back this far
// does not wrap below zero.
constexpr std::uint32_t an_hour_of_steps = 30 * 3600;

// The argument is how many rounds the two lasting jumps go on. The other rows disturb a single
// round and must leave the client or server as it was.
std::vector<HostileTick> hostile_ticks(int forever)
{
    const auto back = [](std::uint32_t sane, std::uint32_t) { return sane - an_hour_of_steps; };
    const auto ahead = [](std::uint32_t sane, std::uint32_t) { return sane + an_hour_of_steps; };
    return {
        {"the largest tick", 1, [](std::uint32_t, std::uint32_t) { return UINT32_MAX; }, true, false},
        {"tick 0", 1, [](std::uint32_t, std::uint32_t) { return 0u; }, true, false},
        {"a jump back of an hour", 1, back, true, false},
        {"a jump ahead of an hour", 1, ahead, true, false},
        {"a repeated tick", 1, [](std::uint32_t, std::uint32_t previous) { return previous; }, false, false},
        {"a counter gone back an hour for good", forever, back, true, true},
        {"a counter gone ahead an hour for good", forever, ahead, true, true},
    };
}

// A single odd tick must be ignored, while a jump that lasts must be followed. Each row feeds a
// client 299 rounds of states, with a tick message in every thirtieth, and once it has had time to
// settle checks in each round that its step is near the target and its acknowledgements are up to
// date.
TEST_F(PredictionTest, HostileTicksNeitherFreezeNorDesyncAClient)
{
    constexpr std::uint32_t base = 200000;
    constexpr int hostile_from = 90; // a round with a tick message
    constexpr int rounds = 300;
    // Two tick messages past the jump to follow a new counter, and a few rounds to get there.
    constexpr int settle_rounds = 2 * 30 + 8;
    for (const HostileTick& row : hostile_ticks(rounds)) {
        SCOPED_TRACE(row.what);
        connect_as_client();
        deliver(0, tick_message(base));
        auto* walker = tree.root()->push_back<Walker>();
        walker->command = glm::vec3(1, 0, 0);
        // Never a misprediction: a state found in the history only trims it.
        prediction.register_object(walker, 1e9f);
        const int hostile_to = std::min(hostile_from + row.rounds, rounds);
        // A row of one round ends at 91 and is checked from 159. A lasting jump runs to the end,
        // so its checks count from the jump itself, from 158 on.
        const int followed_from = (hostile_to == rounds ? hostile_from : hostile_to) + settle_rounds;
        std::uint32_t previous_tick = base, previous_state = base;
        int off_target = 0, stalled = 0, emptied = 0;
        ::testing::internal::CaptureStderr();
        for (int k = 1; k < rounds; ++k) {
            const bool hostile = k >= hostile_from && k < hostile_to;
            const std::uint32_t sane = base + static_cast<std::uint32_t>(k);
            // Tick messages and states each pass their own previous tick, so the repeated-tick row
            // repeats a value from the same stream and not from the other.
            const auto served = [&](std::uint32_t previous) { return hostile ? row.tick(sane, previous) : sane; };
            if (k % 30 == 0) {
                const std::uint32_t tick = served(previous_tick);
                deliver(0, tick_message(tick));
                previous_tick = tick;
            }
            prediction.update(1.0f / 30.0f);
            driver.next_fixed_step();
            const std::uint32_t state_tick = served(previous_state);
            deliver(0, state_message(state_tick, walker_id, {vec3(walker->position.x)}));
            previous_state = state_tick;
            const auto* object = prediction.client_object(walker);
            ASSERT_LE(object->history.size(), Prediction::max_history);
            // Counted only in rows with one hostile round. One wild state must not throw the
            // history away, whereas following a new counter may well clear it.
            emptied += hostile && row.rounds == 1 && object->history.empty();
            if (k < followed_from)
                continue;
            // The counter the server runs now (a jump for good moved it).
            const std::uint32_t server = hostile ? row.tick(sane, 0) : sane;
            // The unsigned difference wraps when the client is behind, and the cast to a signed
            // number turns that into a negative drift. The 4 is the lead a client keeps when the
            // ping is 0.
            const auto drift = static_cast<std::int32_t>(prediction.step - (server + 4));
            off_target += drift > Prediction::max_drift_steps + 1 || drift < -Prediction::max_drift_steps - 1;
            // The state just delivered must already be acknowledged. A client stuck on a huge
            // earlier tick would take each following state for an old one and stay behind for
            // good.
            stalled += object->last_acknowledged_tick != server;
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(off_target, 0);
        EXPECT_EQ(stalled, 0);
        EXPECT_EQ(emptied, 0);
        const std::size_t refusals = lines_with(log, "Dropped a tick message") + lines_with(log, "Dropped a state");
        EXPECT_EQ(refusals > 0, row.refused) << log;
        EXPECT_EQ(lines_with(log, "follows a new step counter") > 0, row.new_counter) << log;
        // Log lines have to stay few even when each message is refused. One hostile round allows 8
        // lines; a lasting jump covers 210 rounds, so 8 + 420 / 64 allows 14.
        EXPECT_LE(refusals, 8u + 2u * static_cast<std::size_t>(hostile_to - hostile_from) / 64u) << log;
        driver.stop();
        tree.root()->erase(walker);
        prediction.update(0.0f);
    }
}

// The hostile message carries inputs of 1000, so a single one that got into the simulation would
// show in x at once. Each of the twenty steps must still move the walker by exactly 1.
TEST_F(PredictionTest, HostileInputTicksLeaveTheServersQueueBoundedAndItsInputsFlowing)
{
    Walker* walker = server_walker();
    // Far from 0, so that tick 0 is a far one here too.
    prediction.step = 200000;
    const auto input_at = [&](std::uint32_t tick, float x) {
        // Three ticks in a row ending at the given one, as a client sends them. For tick 0 the
        // subtraction wraps, so that message also carries the two largest ticks.
        return input_message(walker_id, {{tick - 2, {vec3(x)}}, {tick - 1, {vec3(x)}}, {tick, {vec3(x)}}});
    };
    std::uint32_t previous = prediction.step;
    for (const HostileTick& row : hostile_ticks(1)) {
        if (row.new_counter)
            continue; // a client's counter follows the server's ticks
        SCOPED_TRACE(row.what);
        ::testing::internal::CaptureStderr();
        // Sane inputs for this step and the next two, a hostile message, then sane again.
        for (int k = 0; k < 20; ++k) {
            const std::uint32_t sane = prediction.step + 2;
            const bool hostile = k == 10;
            // Losing this message costs nothing, since the one before already brought the input
            // for this step. In the repeated-tick row all three ticks have been received before,
            // so the stored first copies win over the 1000s and no refusal is logged.
            const std::uint32_t tick = hostile ? row.tick(sane, previous) : sane;
            const float before = walker->position.x;
            receive(1, packet({input_at(tick, hostile ? 1000.0f : 1.0f)}));
            previous = tick;
            // The queue must not grow with what a client sends, so it is measured after each
            // message, the hostile one included.
            EXPECT_LE(prediction.server_object(walker)->queue.inputs.size(), Prediction::input_window);
            // Each step simulates one sane input (or repeats it): never the hostile one.
            EXPECT_FLOAT_EQ(walker->position.x - before, 1.0f) << k;
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(lines_with(log, "Dropped an input of peer 1") > 0, row.refused) << log;
    }
}

} // namespace
