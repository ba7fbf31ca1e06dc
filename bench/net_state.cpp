// Replicated state: the server's send of 1,000 items (a VEC3 and a QUAT each) with all of them
// changing and with none changing, and the client's receive and apply of the same; the rounds
// of interpolation and dead reckoning; lag compensation; and one predicted item's
// reconciliation with a full history replayed.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "net/context_id_table.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/serialized_value.hpp"
#include "net/socket/recording_socket.hpp"
#include "net/systems/dead_reckoning_system.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net/systems/lag_compensation_system.hpp"
#include "net/systems/prediction_system.hpp"
#include "net/systems/replication_system.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

#include "net_tree.hpp"

using namespace com::Reflection;

#include "allocation_counter.hpp"

namespace {

constexpr int item_count = 1000;

// A replicated item with a getter and a setter for each of its two properties. The net systems are
// given these functions by name, so a name changed here must also change in the register and allow
// calls below. The lambdas point to this object and must not outlive it.
struct Body : com::File {
    explicit Body(std::string name) : com::File(std::move(name)) {}
    void register_functions() override
    {
        com::File::register_functions();
        register_function(bind("get_position", [this]() { return position; }));
        register_function(bind("set_position", [this](const glm::vec3& p) { position = p; }));
        register_function(bind("get_rotation", [this]() { return rotation; }));
        register_function(bind("set_rotation", [this](const glm::quat& q) { rotation = q; }));
    }
    ContextItem* clone() override { return nullptr; }
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// One end of a connection, with the same tree on either side: the folder "bodies" holding body0 to
// body999. A server gets one ready client and registers two properties for each body; a client is
// welcomed and allows the matching setters. The socket only records, so packets reach the other
// end when a benchmark hands them over.
struct Peer : NetBenchTree {
    explicit Peer(const char* name, bool server) : NetBenchTree(name)
    {
        auto recording = std::make_unique<net::RecordingSocket>();
        socket = recording.get();
        driver = net::driver();
        driver->set_socket(std::move(recording));
        auto* bodies = root->push_back<com::Folder>(std::string("bodies"));
        for (int i = 0; i < item_count; ++i)
            items.push_back(bodies->push_back<Body>("body" + std::to_string(i)));
        if (server) {
            driver->start_server(0, 0);
            socket->connect_client();
            socket->inject(1, {1, 0, 1, 0, 0, 0, 9});
            // The round handles the injected ready, so the client is known before the 2,000
            // properties are registered.
            driver->next_round();
            for (Body* body : items) {
                net::replication_system()->register_property(body, "get_position", "set_position", 0.0);
                net::replication_system()->register_property(body, "get_rotation", "set_rotation", 0.0);
            }
            // Sends what the setup has queued, so that it isn't left over for the first step.
            driver->flush();
        } else {
            driver->start_client("127.0.0.1", 1);
            socket->connect_to_server();
            // Welcomed, and taking the two replicated setters of every body.
            const std::vector<std::uint8_t> welcome{1, 0, 5, 0, 0, 0, 8, 1, 0, 0, 0};
            driver->handle_packet(0, welcome);
            for (Body* body : items) {
                net::replication_system()->allow_replicated(body, "set_position");
                net::replication_system()->allow_replicated(body, "set_rotation");
            }
            driver->flush();
        }
    }
    // Sends one step's updates; returns the packets.
    std::vector<net::SentPacket> step()
    {
        // The free functions of net are used below, so this peer's tree has to be entered first; a
        // benchmark may hold two peers.
        enter();
        // Clearing comes first, so the result holds this step's packets alone. They also stay in
        // the socket until the next step.
        socket->sent.clear();
        net::replication_system()->send_updates();
        driver->flush();
        return socket->sent;
    }

    // Owned by the driver, which received it in the constructor; this pointer only gives access to
    // the recording.
    net::RecordingSocket* socket = nullptr;
    net::Driver* driver = nullptr;
    std::vector<Body*> items;
};

// Changes both properties of every body, as long as x differs from the last call. With x = 3 a
// body stands at (3, 0, 0) and is turned by 3 radians about the y axis.
void move_all(Peer& server, float x)
{
    for (Body* body : server.items) {
        body->position.x = x;
        body->rotation = glm::quat(glm::vec3(0.0f, x, 0.0f));
    }
}

// Times warm rounds of a system, with its allocations per round and its time per item.
template <typename System>
void time_warm_rounds(benchmark::State& state, System& system)
{
    // The caller must have run the system a few times already, since allocations are counted from
    // here on.
    const std::size_t before = allocation_counter::allocations.load();
    for (auto _ : state)
        system.update(1.0f / 120.0f);
    state.counters["allocs_per_round"] =
        static_cast<double>(allocation_counter::allocations.load() - before) / static_cast<double>(state.iterations());
    // The flags multiply the item count by the iterations, divide by the time and invert the
    // result, which gives seconds per item. A round of 20 microseconds over 1,000 items gives
    // 20e-9, or 20 ns.
    state.counters["ns_per_item"] = benchmark::Counter(
        static_cast<double>(item_count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The argument chooses the case: 1 moves every body before each step, 0 leaves them all alone.
// Moving the bodies is part of the timed loop.
void BM_SendUpdates(benchmark::State& state)
{
    const bool changing = state.range(0) != 0;
    state.SetLabel(changing ? "all_changing" : "none_changing");
    Peer server("server", true);
    // One step runs before timing, so the first send of the newly registered properties is left
    // out of the figures.
    server.step();
    float x = 0.0f;
    std::size_t bytes = 0, messages = 0, rounds = 0;
    for (auto _ : state) {
        // x grows by 1 in each iteration, so no body keeps its previous position.
        if (changing)
            move_all(server, x += 1.0f);
        const auto packets = server.step();
        for (const auto& packet : packets) {
            bytes += packet.bytes.size();
            // The first two bytes of a packet hold its message count, low byte first: the bytes 2
            // and 1 mean 2 + 256 = 258 messages.
            messages += packet.bytes[0] | (packet.bytes[1] << 8);
        }
        ++rounds;
    }
    state.counters["bytes_per_step"] = static_cast<double>(bytes) / static_cast<double>(rounds);
    state.counters["messages_per_step"] = static_cast<double>(messages) / static_cast<double>(rounds);
}

// The server's step is recorded once and then handed to the client over and over. The client is
// given the server's id tables before timing starts, so it can resolve the ids in the updates.
void BM_ReceiveAndApply(benchmark::State& state)
{
    Peer server("server", true);
    move_all(server, 3.0f);
    // The greeting the server recorded brings the id tables.
    std::vector<net::SentPacket> packets = server.step();
    Peer client("client", false);
    // Creating the client made its tree the latest one, so the server's is entered again before
    // its id table is used.
    server.enter();
    net::context_id_table()->send_tables(1);
    server.driver->flush();
    // The socket was last cleared inside step(), so this copy starts with that step's packets and
    // the tables follow them.
    const auto tables = server.socket->sent;
    client.enter();
    for (const auto& packet : tables)
        client.driver->handle_packet(0, packet.bytes);
    for (auto _ : state)
        for (const auto& packet : packets)
            client.driver->handle_packet(0, packet.bytes);
    // Shows 3, the x given to move_all, once the updates have reached the first body.
    state.counters["applied_x"] = client.items.front()->position.x;
}

// 1,000 items, each playing back a VEC3 and a QUAT from snapshots: one round's update.
void BM_InterpolationRound(benchmark::State& state)
{
    Peer client("client", false);
    auto* system = net::interpolation_system();
    double time = 1.0;
    for (Body* body : client.items) {
        system->register_property(body, "set_position", 0.1f);
        system->register_property(body, "set_rotation", 0.1f);
    }
    // Adds one snapshot for each property, 1/30 s after the previous one, with values derived from
    // that time. After eight calls the newest snapshot is at 1 + 8/30, about 1.267. The time is
    // captured by reference, so it carries on from call to call.
    const auto feed = [&] {
        time += 1.0 / 30.0;
        for (Body* body : client.items) {
            system->add_snapshot(body, "set_position", time, make_value(glm::vec3(static_cast<float>(time))));
            system->add_snapshot(body, "set_rotation", time,
                                 make_value(glm::quat(glm::vec3(0.0f, static_cast<float>(time), 0.0f))));
        }
    };
    // Feeding and updating alternate, so the system has snapshots to work with and has run eight
    // times before allocations are counted.
    for (int i = 0; i < 8; ++i) {
        feed();
        system->update(1.0f / 60.0f);
    }
    time_warm_rounds(state, *system);
}

// 1,000 items, each dead-reckoning a VEC3 (moved by a constant velocity): one round's update,
// with a value arriving every few rounds.
void BM_DeadReckoningRound(benchmark::State& state)
{
    Peer client("client", false);
    auto* system = net::dead_reckoning_system();
    // Writes the moved value to out and leaves from as it is: one unit per second along x, so a
    // step of 1/120 s adds about 0.0083. The casts are unchecked, so this function fits VEC3
    // properties only.
    const auto move = [](const ValuePtr& out, const ValuePtr& from, float dt) {
        static_cast<ValueVEC3&>(*out).value = static_cast<const ValueVEC3&>(*from).value + glm::vec3(dt, 0.0f, 0.0f);
    };
    for (Body* body : client.items)
        system->register_property(body, "set_position", move, 0.5f, true);
    double time = 1.0;
    // Each body receives a single value here, before the warm-up. The timed rounds only call
    // update().
    for (Body* body : client.items)
        system->receive_value(body, "set_position", time, make_value(glm::vec3(1.0f)));
    for (int i = 0; i < 8; ++i)
        system->update(1.0f / 60.0f);
    time_warm_rounds(state, *system);
}

// 1,000 FLOAT-sized properties (the VEC3 of each item): one sample, then a rewind and a restore.
void BM_LagCompensationSampleRewindRestore(benchmark::State& state)
{
    Peer server("server", true);
    auto* lag = net::lag_compensation_system();
    for (Body* body : server.items)
        lag->register_property(body, "get_position", "set_position");
    osi::Timer* timer = osi::get_timer();
    // Each pass moves the clock on by 1/30 s before sampling, so the 30 samples have different
    // times and cover one second of history.
    for (int i = 0; i < 30; ++i) {
        timer->set_dt(1.0f / 30.0f);
        timer->finish_round();
        lag->sample();
    }
    for (auto _ : state) {
        timer->set_dt(1.0f / 30.0f);
        timer->finish_round();
        lag->sample();
        lag->trim();
        // The rewind puts past values into the bodies and restore() brings the present ones back.
        // Without the restore, the next iteration would sample rewound positions.
        lag->rewind(lag->rewind_time(0.1f, 0.05f), true);
        lag->restore();
    }
}

// A predicted item on a client: a VEC3 state moved by a VEC3 input.
struct Pawn : com::File {
    Pawn() : com::File("pawn") {}
    void register_functions() override
    {
        com::File::register_functions();
        // Wraps a function of one VEC3, passed by reference in slot 0. The same slot serves both
        // ways: gather_input and get_state write their result into it, while simulate and
        // set_state read it. The body is copied into the call, because the parameter is gone once
        // this helper returns.
        const auto add = [this](const char* name, auto body) {
            Function function;
            function.name = name;
            function.signature = {Type::VEC3};
            function.call = [body](Arguments& arguments) { body(slot_value<ValueVEC3>(arguments, 0)); };
            register_function(function);
        };
        // A constant input, so the movement is predictable: 32 simulated steps from the origin
        // lead to (32, 0, 16).
        add("gather_input", [](glm::vec3& input) { input = glm::vec3(1.0f, 0.0f, 0.5f); });
        add("simulate", [this](glm::vec3& input) { position += input; });
        add("get_state", [this](glm::vec3& state) { state = position; });
        add("set_state", [this](glm::vec3& state) { position = state; });
    }
    ContextItem* clone() override { return nullptr; }
    glm::vec3 position{0.0f};
};

// A server state that misses the prediction for the oldest of the 32 records kept: the state
// is put into the item and every later record is replayed. The history is refilled untimed.
void BM_PredictionReconcileReplay(benchmark::State& state)
{
    Peer client("client", false);
    auto* prediction = net::prediction_system();
    auto* pawn = client.root->push_back<Pawn>();
    prediction->register_object(pawn, 0.01f);
    const std::vector<std::uint8_t> tick{3, 3, 10, 0, 0, 0};
    net::wire::Reader tick_reader(tick);
    // The handler expects a reader that is already past the first byte, so one byte is taken here
    // and again before the timed call.
    tick_reader.u8();
    prediction->on_prediction_message(0, tick_reader);
    // The id by which the message below names the pawn. It comes from the pawn's path relative to
    // the client's root.
    const std::uint32_t object_id = net::context_id_table()->register_path(pawn->path(client.root));
    // Runs as many steps as the history can hold, so each iteration starts with a full one. The
    // packets this produces are flushed and dropped, or the recording would grow with every
    // iteration.
    const auto refill = [&] {
        for (std::size_t i = 0; i < net::PredictionSystem::max_history; ++i) {
            prediction->update(0.0f);
            prediction->fixed_step();
        }
        client.driver->flush();
        client.socket->sent.clear();
    };
    std::vector<std::uint8_t> message;
    std::size_t replayed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        refill();
        const auto& history = prediction->client_object(pawn)->history;
        // All records but the oldest are replayed: a full history of 32 counts as 31.
        replayed += history.size() - 1;
        message = {3, 2};
        net::wire::Writer writer(message);
        // The message names the tick of the oldest record, which makes the replay as long as the
        // history allows. It is read after the refill because that moves the front.
        writer.u32(history.front().tick);
        writer.u32(object_id);
        writer.u8(1);
        // In the first iteration the predicted y is 0, as the input has no y, so this state misses
        // by 1. Replaying 31 inputs from it leads to (31, 1, 15.5).
        net::serialize_value(writer, make_value(glm::vec3(0.0f, 1.0f, 0.0f)));
        net::wire::Reader reader(message);
        reader.u8();
        // Only the handling of the message is timed; the refill and the building of the message
        // stay outside.
        state.ResumeTiming();
        prediction->on_prediction_message(0, reader);
    }
    state.counters["replayed_records"] = static_cast<double>(replayed) / static_cast<double>(state.iterations());
    state.counters["history_after"] = static_cast<double>(prediction->client_object(pawn)->history.size());
}

} // namespace

BENCHMARK(BM_PredictionReconcileReplay)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterpolationRound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeadReckoningRound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LagCompensationSampleRewindRestore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendUpdates)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceiveAndApply)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
