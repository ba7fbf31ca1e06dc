#pragma once

// What the driver needs of a transport: start a server or a client, send a byte block to a
// peer, pull received blocks, and hear about peers coming and going. Peers are numbered by the
// socket: on a server each accepted client gets the next id from 1 upward (never reused); on a
// client the server is peer 0. Callbacks run inside `update`, on the caller's thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace net {

enum class SocketState : std::uint8_t { stopped = 0, connecting = 1, running = 2 };
enum class SocketRole : std::uint8_t { server = 0, client = 1, none = 2 };

// Result of ISocket::send.
enum class SendResult : std::uint8_t {
    sent = 0,
    not_running = 1, // or refused by the transport for another reason
    too_large = 2,
    limit_exceeded = 3,
    unknown_peer = 4,
};

inline constexpr int max_socket_message_size = 524288;

struct ReceivedMessage {
    int peer = 0;
    std::vector<std::uint8_t> data;
    int channel = 0;
};

namespace detail {
// The peer ids of a map keyed by them, in the map's order.
template <typename Map>
std::vector<std::uint32_t> ids_of(const Map& peers)
{
    std::vector<std::uint32_t> ids;
    ids.reserve(peers.size());
    for (const auto& entry : peers)
        ids.push_back(entry.first);
    return ids;
}
} // namespace detail

// Received messages waiting for `receive`, oldest first, and the one handed out last (valid
// until the next call or clear).
class ReceiveQueue {
public:
    void push(int peer, std::vector<std::uint8_t> data, int channel);
    // The oldest waiting message, or null; either way the previous one is released.
    ReceivedMessage* next();
    void clear() noexcept;

private:
    std::deque<std::unique_ptr<ReceivedMessage>> waiting_;
    std::unique_ptr<ReceivedMessage> current_;
};

struct ISocket {
    virtual ~ISocket();

    void add_started_callback(std::function<void()> callback) { started_callbacks.push_back(std::move(callback)); }
    void add_stopped_callback(std::function<void()> callback) { stopped_callbacks.push_back(std::move(callback)); }
    void add_client_connected_callback(std::function<void(unsigned)> callback)
    {
        client_connected_callbacks.push_back(std::move(callback));
    }
    void add_client_disconnected_callback(std::function<void(unsigned)> callback)
    {
        client_disconnected_callbacks.push_back(std::move(callback));
    }

    virtual bool start_server(int port, int max_clients) = 0;
    virtual bool start_client(std::string address, int port) = 0;
    // Drops a client on a server; its client-disconnected callbacks run.
    virtual void kick(int client) = 0;
    virtual void stop() = 0;
    virtual SocketState state() const = 0;
    virtual SocketRole role() const = 0;
    virtual std::vector<std::uint32_t> clients() const = 0;
    // Seconds of round trip, -1 when unknown.
    virtual float ping(int peer) = 0;
    virtual SendResult send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered,
                            int channel) = 0;
    // The oldest waiting message (valid until the next receive, stop or destruction), or null.
    virtual ReceivedMessage* receive() = 0;
    virtual void update() = 0;
    virtual int max_message_size() const = 0;
    // Where a connected peer sends from, without the port (a reconnecting client keeps it), or
    // empty when the transport has no addresses.
    virtual std::string peer_address(int peer) const;

    std::vector<std::function<void()>> started_callbacks;
    std::vector<std::function<void()>> stopped_callbacks;
    std::vector<std::function<void(unsigned)>> client_connected_callbacks;
    std::vector<std::function<void(unsigned)>> client_disconnected_callbacks;

protected:
    // Snapshots, so that a callback may add callbacks.
    void run_started();
    void run_stopped();
    void run_client_connected(unsigned id);
    void run_client_disconnected(unsigned id);
    // The last step of a stop, once the transport let its peers go: the session's fields are
    // reset, then the stopped callbacks run when the session was running.
    void end_session(SocketState& state, SocketRole& role, int& port, int& max_clients);
};

// Process-wide transport counters; one message is one socket message (one driver packet).
struct Statistics {
    struct Snapshot {
        std::uint64_t messages_sent = 0;
        std::uint64_t bytes_sent = 0;
        std::uint64_t messages_received = 0;
        std::uint64_t bytes_received = 0;
    };

    static Statistics& instance();
    void record_send(std::uint64_t bytes) noexcept;
    void record_receive(std::uint64_t bytes) noexcept;
    Snapshot snapshot() const noexcept;

    std::atomic<std::uint64_t> messages_sent{0};
    std::atomic<std::uint64_t> bytes_sent{0};
    std::atomic<std::uint64_t> messages_received{0};
    std::atomic<std::uint64_t> bytes_received{0};
};

} // namespace net
