#pragma once

// An in-process network for tests and benchmarks: sockets made over one LoopbackNetwork reach
// each other by port without any UDP, on a clock the caller advances. Conditions are scripted
// (latency, jitter, loss and reordering of unreliable messages) and drawn from a seeded
// generator, so a run repeats exactly. Reliable messages and connection events are never lost
// and keep their order per connection; unreliable ones may be dropped or overtaken.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/socket/socket.hpp"

namespace net {

struct LoopbackConditions {
    double latency = 0.0; // seconds, one way
    double jitter = 0.0;  // seconds, delay drawn within latency +- jitter
    double loss = 0.0;    // share of unreliable messages dropped
    double reorder = 0.0; // share of unreliable messages held back by reorder_delay
    double reorder_delay = 0.05;
};

class LoopbackSocket;

class LoopbackNetwork {
public:
    explicit LoopbackNetwork(std::uint64_t seed = 1) : random_(seed) {}

    double now() const noexcept { return now_; }
    void advance(double seconds) { now_ += seconds; }
    void set_time(double seconds) { now_ = seconds; }

    LoopbackConditions conditions;

    // Messages and events still travelling.
    std::size_t in_flight() const noexcept { return in_flight_.size(); }
    std::uint64_t dropped() const noexcept { return dropped_; }

private:
    friend class LoopbackSocket;

    enum class Kind : std::uint8_t { connect, accepted, closed, data };
    struct Envelope {
        Kind kind = Kind::data;
        int to = 0;   // endpoint
        int from = 0; // endpoint
        std::uint64_t connection = 0;
        std::uint32_t reason = 0;
        int channel = 0;
        std::vector<std::uint8_t> data;
    };

    int attach(LoopbackSocket* socket);
    void detach(int endpoint);
    bool listen(int endpoint, int& port);
    void unlisten(int endpoint);
    int listener(int port) const;
    std::uint64_t next_connection() noexcept { return ++connections_; }
    // Schedules an envelope; control envelopes and reliable data are never lost and never
    // overtake earlier ones of their connection.
    void post(Envelope envelope, bool reliable);
    // Moves the due envelopes addressed to `endpoint` out, in delivery order.
    std::vector<Envelope> collect(int endpoint);
    double draw() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

    double now_ = 0.0;
    std::mt19937_64 random_;
    std::uint64_t sequence_ = 0;
    std::uint64_t connections_ = 0;
    std::uint64_t dropped_ = 0;
    int next_endpoint_ = 1;
    int next_port_ = 49152;
    std::unordered_map<int, LoopbackSocket*> endpoints_;
    std::unordered_map<int, int> listeners_; // port -> endpoint
    // (delivery time, sequence) -> envelope: equal times keep their posting order.
    std::map<std::pair<double, std::uint64_t>, Envelope> in_flight_;
    std::map<std::pair<std::uint64_t, int>, double> last_ordered_; // (connection, receiving endpoint)
};

class LoopbackSocket : public ISocket {
public:
    explicit LoopbackSocket(std::shared_ptr<LoopbackNetwork> network);
    ~LoopbackSocket() override;

    // Port 0 takes a free port (see bound_port).
    bool start_server(int port, int max_clients) override;
    // The address is not looked at: every socket of the network is at the same place.
    bool start_client(std::string address, int port) override;
    void kick(int client) override;
    void stop() override;
    SocketState state() const override { return state_; }
    SocketRole role() const override { return role_; }
    std::vector<std::uint32_t> clients() const override;
    // Twice the scripted latency while connected, -1 otherwise.
    float ping(int peer) override;
    SendResult send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel) override;
    ReceivedMessage* receive() override;
    void update() override;
    int max_message_size() const override { return max_socket_message_size; }

    int bound_port() const noexcept { return port_; }
    LoopbackNetwork& network() noexcept { return *network_; }

private:
    struct Remote {
        int endpoint = 0;
        std::uint64_t connection = 0;
    };

    void deliver(LoopbackNetwork::Envelope& envelope);
    void on_connect(LoopbackNetwork::Envelope& envelope);
    void on_closed(const LoopbackNetwork::Envelope& envelope);
    void close(unsigned id, const Remote& remote, std::uint32_t reason);
    const Remote* remote_of(int peer) const;

    std::shared_ptr<LoopbackNetwork> network_;
    int endpoint_ = 0;
    SocketRole role_ = SocketRole::none;
    SocketState state_ = SocketState::stopped;
    int port_ = 0;
    int max_clients_ = 0;
    std::uint32_t next_client_id_ = 1;
    std::map<unsigned, Remote> peers_; // peer id -> the other side
    std::unordered_map<std::uint64_t, unsigned> by_connection_;
    ReceiveQueue received_;
};

} // namespace net
