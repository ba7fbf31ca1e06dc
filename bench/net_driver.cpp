// The driver's hot paths: queueing and flushing one step's 10,000 small messages to 8 peers,
// dispatching the same on the receiving side, the id of a six-name path, and a remote call of
// two INT arguments built, sent over the loopback network and performed.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/reflection/function.hpp"
#include "net/context_id_table.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/rpc_system.hpp"
#include "net/socket/loopback.hpp"
#include "net/socket/recording_socket.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

using namespace com::Reflection;

#include "allocation_counter.hpp"
#include "net_tree.hpp"

namespace {

// Spread over 8 peers, this makes 1,250 messages for each of them.
constexpr int message_count = 10000;
constexpr int peer_count = 8;

// The target of the remote call. It keeps a running sum, so the benchmark can check afterwards
// that every call was performed.
struct Adder : com::File {
    Adder() : com::File("target") {}
    void register_functions() override
    {
        com::File::register_functions();
        Function add;
        add.name = "add";
        add.signature = {Type::INT, Type::INT};
        // The two INTs are read from slots 1 and 2. The lambda holds a bare pointer to this
        // object, so the function may be called only while the Adder lives.
        add.call = [this](Arguments& arguments) {
            sum += slot_value<ValueINT>(arguments, 1) + slot_value<ValueINT>(arguments, 2);
        };
        register_function(add);
    }
    ContextItem* clone() override { return nullptr; }
    long long sum = 0;
};

// A server driver on a recording socket with 8 ready clients.
struct Server {
    // Members are initialized in the order they are declared, so the tree stands before
    // net::driver() is called for the driver member below.
    NetBenchTree tree{"server"};
    net::RecordingSocket* socket = nullptr;
    net::Driver* driver = net::driver();
    Server()
    {
        auto recording = std::make_unique<net::RecordingSocket>();
        // The raw pointer is taken before ownership moves to the driver. It stays usable only as
        // long as the driver keeps this socket.
        socket = recording.get();
        driver->set_socket(std::move(recording));
        driver->start_server(0, 0);
        for (int i = 0; i < peer_count; ++i) {
            const unsigned id = socket->connect_client();
            // Each client announces itself with a packet of one message, the ready (9).
            socket->inject(static_cast<int>(id), {1, 0, 1, 0, 0, 0, 9});
        }
        // One round handles the eight injected packets. What the driver sent during this setup is
        // then cleared, so it doesn't count as benchmark traffic.
        driver->next_round();
        socket->sent.clear();
    }
};

// 16-byte messages; the first byte is a ready, which a server ignores once the peer is ready.
const std::vector<std::uint8_t>& small_message()
{
    static const std::vector<std::uint8_t> message = [] {
        std::vector<std::uint8_t> bytes(16, 0);
        bytes[0] = 9;
        return bytes;
    }();
    return message;
}

void BM_QueueAndFlush10000To8Peers(benchmark::State& state)
{
    Server server;
    std::size_t packets = 0;
    for (auto _ : state) {
        // The peer number runs from 1 to 8: message 0 goes to peer 1, message 7 to peer 8 and
        // message 8 to peer 1 again.
        for (int i = 0; i < message_count; ++i)
            server.driver->send(1 + i % peer_count, small_message(), false, false, 0);
        server.driver->flush();
        packets = server.socket->sent.size();
        // The recording grows with each flush, so it is emptied in every iteration, with the clock
        // stopped to keep that work out of the result.
        state.PauseTiming();
        server.socket->sent.clear();
        state.ResumeTiming();
    }
    state.counters["packets"] = static_cast<double>(packets);
    state.counters["messages"] = message_count;
}

// The server's own output serves as its input: packets recorded for a peer are handed back as if
// that peer had sent them. A ready from a peer that is already ready is ignored, so the time is
// that of unpacking and dispatching.
void BM_Dispatch10000From8Peers(benchmark::State& state)
{
    Server server;
    for (int i = 0; i < message_count; ++i)
        server.driver->send(1 + i % peer_count, small_message(), false, false, 0);
    server.driver->flush();
    // A copy, so that anything the socket records while packets are handled can't change the list
    // being looped over.
    const std::vector<net::SentPacket> packets = server.socket->sent;
    for (auto _ : state) {
        for (const auto& packet : packets)
            server.driver->handle_packet(packet.peer, packet.bytes);
    }
    state.counters["packets"] = static_cast<double>(packets.size());
    state.counters["dropped"] = static_cast<double>(server.driver->dropped_messages());
}

void BM_SixNamePathId(benchmark::State& state)
{
    const std::vector<std::string> path{"game", "scene", "objects", "vehicles", "truck_12", "wheel_front_left"};
    // Read after the path is built, so the allocations of its strings are not counted.
    const std::size_t before = allocation_counter::allocations.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(net::ContextIdTable::path_id(path));
    state.counters["allocs_per_id"] =
        static_cast<double>(allocation_counter::allocations.load() - before) / static_cast<double>(state.iterations());
}

// Both ends live in one process. Each use of net::driver() or net::rpc_system() follows an enter()
// of the tree it is meant for, and this order has to be kept when steps are added.
void BM_RemoteCallOverLoopback(benchmark::State& state)
{
    auto network = std::make_shared<net::LoopbackNetwork>(1);
    NetBenchTree server("server"), client("client");
    server.enter();
    auto* server_target = server.root->push_back<Adder>();
    // The function is allowed on the server's target before any client calls it.
    net::rpc_system()->allow(server_target, "add");
    net::driver()->set_socket(std::make_unique<net::LoopbackSocket>(network));
    net::driver()->start_server(7, 0);
    client.enter();
    auto* client_target = client.root->push_back<Adder>();
    net::driver()->set_socket(std::make_unique<net::LoopbackSocket>(network));
    net::driver()->start_client("127.0.0.1", 7);
    // The two sides take turns for four rounds, so that connecting and greeting are over before
    // timing starts.
    for (int i = 0; i < 4; ++i) {
        server.enter();
        net::driver()->next_round();
        client.enter();
        net::driver()->next_round();
    }
    const std::vector<ValuePtr> arguments{make_value(std::int32_t{1}), make_value(std::int32_t{2})};
    for (auto _ : state) {
        client.enter();
        net::rpc_system()->call_remote(client_target, "add", 0, true, arguments);
        // The client runs no round of its own in this loop, so the call is flushed explicitly. The
        // server's next round then receives and performs it.
        net::driver()->flush();
        server.enter();
        net::driver()->next_round();
    }
    // Each call adds 1 + 2, so 1,000 iterations must leave a sum of 3,000. Any other sum marks the
    // run as failed instead of reporting a time for calls that weren't performed.
    if (server_target->sum != 3 * static_cast<long long>(state.iterations()))
        state.SkipWithError("calls were lost");
}

} // namespace

BENCHMARK(BM_QueueAndFlush10000To8Peers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dispatch10000From8Peers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SixNamePathId);
BENCHMARK(BM_RemoteCallOverLoopback)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
