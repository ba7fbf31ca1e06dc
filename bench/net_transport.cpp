// ENet over 127.0.0.1: the round trip of a 64-byte reliable message, and how many 1,000-byte
// unreliable packets per second reach a client from its server.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "net/socket/gns_socket.hpp"

namespace {

// A server and a client in one thread, connected through the loopback address. Neither side makes
// progress by itself, so whoever waits for something must keep calling update() on both. Check ok
// before using the pair.
struct Pair {
    net::GNSSocket server;
    net::GNSSocket client;
    bool ok = false;

    Pair()
    {
        server.set_bind_address("127.0.0.1");
        client.set_bind_address("127.0.0.1");
        // Port 0 lets the system pick a free port, which the client then asks for. The client is
        // started only if the server was, because it needs that port.
        if (!server.start_server(0, 1) || !client.start_client("127.0.0.1", server.bound_port()))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            server.update();
            client.update();
            // Both sides must see the connection. If that doesn't happen within five seconds, ok
            // stays false.
            if (client.state() == net::SocketState::running && server.clients().size() == 1) {
                ok = true;
                return;
            }
        }
    }
};

void BM_ReliableRoundTrip64(benchmark::State& state)
{
    Pair pair;
    if (!pair.ok) {
        state.SkipWithError("no connection");
        return;
    }
    const std::vector<std::uint8_t> message(64, 0x5A);
    for (auto _ : state) {
        pair.server.send(1, message, true, true, 1);
        // The first flag keeps the client from echoing twice; the second ends the wait when the
        // echo has reached the server. The loop has no time limit and counts on reliable delivery.
        bool echoed = false, back = false;
        while (!back) {
            pair.client.update();
            if (!echoed)
                if (auto* got = pair.client.receive()) {
                    pair.client.send(0, got->data, true, true, 1);
                    echoed = true;
                }
            pair.server.update();
            if (pair.server.receive())
                back = true;
        }
    }
}

void BM_UnreliablePackets1000(benchmark::State& state)
{
    Pair pair;
    if (!pair.ok) {
        state.SkipWithError("no connection");
        return;
    }
    const std::vector<std::uint8_t> packet(1000, 0xA5);
    constexpr int burst = 64;
    std::int64_t received = 0, sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Only accepted packets count as sent, so a refused one doesn't lower the delivered share.
        for (int i = 0; i < burst; ++i)
            if (pair.server.send(1, packet, false, false, 0) == net::SendResult::sent)
                ++sent;
        // Drain what arrived; a short wait bounds the loss of a burst.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        int got = 0;
        // The wait ends early once 64 packets are in. Stragglers from an earlier burst count in
        // the iteration that receives them, so got can exceed 64.
        while (got < burst && std::chrono::steady_clock::now() < until) {
            pair.client.update();
            while (pair.client.receive())
                ++got;
            pair.server.update();
        }
        received += got;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["packets_per_s"] = static_cast<double>(received) / seconds;
    // With 6,400 packets sent and 6,080 received the share is 0.95. With none sent it is 0, which
    // avoids a division by zero.
    state.counters["delivered_share"] = sent ? static_cast<double>(received) / static_cast<double>(sent) : 0.0;
}

} // namespace

// Wall-clock time is used because it includes the time spent waiting for packets, which CPU time
// may miss.
BENCHMARK(BM_ReliableRoundTrip64)->UseRealTime();
BENCHMARK(BM_UnreliablePackets1000)->UseRealTime();

BENCHMARK_MAIN();
