#pragma once

// The transport socket. It runs on ENet (reliable and unreliable packets over UDP, IPv4
// only): one ENet host per socket, one ENet peer per connection. ENet is initialised once for
// all sockets of the process (reference-counted), and each socket services only its own host,
// so any number of sockets live side by side.
//
// How the socket maps onto ENet:
// - a server host binds the bind address (any address unless set) on the port and has room
//   for one peer more than max_clients, so that a surplus client is refused at once; no limit
//   means ENet's largest peer count;
// - accepting happens on ENet's connect event; a refused or dropped peer is disconnected with
//   a u32 reason code (DisconnectReason);
// - reliable messages go reliable on ENet channel 1, unreliable ones on channel 0 with
//   unreliable fragments, so that a message above the MTU stays unreliable (losing one
//   fragment loses the message); ordered and channel only separate the driver's batches;
// - every send is flushed at once, so a packet leaves within the step that queued it;
// - the largest packet is max_socket_message_size, and waiting data is bounded, so that a
//   peer cannot make us hold more; a larger packet is dropped with a log line;
// - ping is ENet's mean round trip; before ENet has measured one (it starts from a 500 ms
//   estimate) the ping is unknown, -1.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "net/detail/log.hpp"
#include "net/socket/socket.hpp"

namespace net {

// Why a connection was closed; travels as the u32 of ENet's disconnect.
enum class DisconnectReason : std::uint32_t {
    none = 0,
    server_full = 1,
    accept_failed = 2,
    kicked = 3,
    shutdown = 4,
};
const char* disconnect_reason_text(std::uint32_t code) noexcept;

// ENet's time-out of a connection: a peer is dropped once an unacknowledged packet has been
// resent `limit` times and `minimum_ms` have passed, or after `maximum_ms` whatever the count.
struct Timeouts {
    std::uint32_t limit = 32;
    std::uint32_t minimum_ms = 5000;
    std::uint32_t maximum_ms = 30000;
};

struct GNSSocket : ISocket {
    GNSSocket();
    ~GNSSocket() override;

    bool start_server(int port, int max_clients) override;
    // `address` is a numeric IPv4 address; names are not looked up and IPv6 is refused (ENet
    // has no IPv6), both with a log line.
    bool start_client(std::string address, int port) override;
    void kick(int client) override;
    void stop() override;
    SocketState state() const override { return state_; }
    SocketRole role() const override { return role_; }
    std::vector<std::uint32_t> clients() const override;
    float ping(int peer) override;
    SendResult send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel) override;
    ReceivedMessage* receive() override;
    void update() override;
    int max_message_size() const override { return max_socket_message_size; }
    // The peer's IPv4 address as text.
    std::string peer_address(int peer) const override;
    // Servicing failures (a datagram larger than ENet reads, for one) since construction.
    std::uint64_t service_failures() const noexcept { return service_failures_; }
    // Failures after which one update stops servicing, so that it always ends.
    static constexpr int max_failures_per_update = 256;

    // Taken at the next start (numeric IPv4): a server listens there, a client sends from a free
    // port there. Empty: a server listens on any address, a client lets ENet choose.
    void set_bind_address(std::string address) { bind_address_ = std::move(address); }
    // Applied to every connection made after the call.
    void set_timeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
    // The local port the host is bound to (the chosen one when started on port 0), 0 when none.
    int bound_port() const;

    // Largest number of bytes ENet may hold for one peer while packets are assembled.
    static constexpr std::size_t max_waiting_bytes = 4 * static_cast<std::size_t>(max_socket_message_size);

private:
    struct Library;

    bool create_host(bool server, int max_clients);
    void release_host() noexcept;
    void handle_event(void* event);
    void accept(void* peer);
    void on_disconnected(void* peer, std::uint32_t reason);
    void on_packet(void* peer, void* packet, int channel);
    void* connection_of(int peer) const;

    std::unique_ptr<Library> library_;
    SocketRole role_ = SocketRole::none;
    SocketState state_ = SocketState::stopped;
    int port_ = 0;
    int max_clients_ = 0;
    std::unordered_map<unsigned, void*> clients_by_id_;
    std::unordered_map<void*, unsigned> ids_by_connection_;
    std::uint32_t next_client_id_ = 1;
    ReceiveQueue received_;
    std::string bind_address_;
    Timeouts timeouts_;
    std::uint64_t service_failures_ = 0;
    detail::RateLimitedLog log_;
};

} // namespace net
