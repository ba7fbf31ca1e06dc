#pragma once

// The network driver: a fixed-step runner that owns the socket and the peer table, gives the
// network systems their turns, batches every outgoing message per (peer, reliable, ordered,
// channel) into one packet per step, and splits incoming packets into messages that it hands
// to the system owning their type.
//
// A round: receive; the fixed steps (each: receive, prediction step, on a server the
// lag-compensation sample and trim, the replication send and the new ids, then flush); the
// per-round updates of prediction, interpolation and dead reckoning; receive; flush.
//
// Peer bytes are hostile. Each message is handled on its own: a message that fails (a short
// read, an exception from its handler) is dropped with a log line naming the peer, the type and
// the reason and counted; a client that keeps sending them, or keeps making calls that are
// refused, is kicked. Remote calls, replication and prediction are handled only from a peer
// whose handshake is done. Every warning a peer can cause goes through one rate limiter.
//
// `stop` ends a session: the socket stops, the peers leave (their callbacks run once) and the
// batches and what the id table learned from peers go, so that a later start begins clean. The
// driver follows its socket: stopping the socket directly (`socket().stop()`) ends the session
// the same way.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/fixed_step_runner.hpp"
#include "net/detail/log.hpp"
#include "net/message_type.hpp"
#include "net/socket/socket.hpp"
#include "net/wire/reader.hpp"

namespace net {

struct PeerState {
    int id = 0;
    bool connected = true;
    bool ready = false;
    // Malformed messages received from this peer (and refused calls past the bound).
    std::uint32_t faults = 0;
    // Refused calls in the second that began at refusal_window_start (round time).
    std::uint32_t refusals = 0;
    double refusal_window_start = 0.0;
};

struct BatchKey {
    int peer = 0;
    bool reliable = false;
    bool ordered = false;
    int channel = 0;
    friend auto operator<=>(const BatchKey&, const BatchKey&) = default;
};

// The messages queued under one key, kept already framed as the packet they will leave in
// (count patched at send), so that queueing copies each message once and allocates only when
// the buffer grows.
struct PendingBatch {
    std::vector<std::uint8_t> packet;
    std::size_t count = 0;
    std::size_t bytes = 0; // message bytes, without framing
    // Type byte of the first message, for the log of a refused send.
    int first_type = -1;
};

class Driver : public com::FixedStepRunner {
public:
    static std::string default_name() { return "driver"; }
    // A client is kicked once this many of its messages were malformed.
    static constexpr std::uint32_t fault_limit = 16;
    // Refused calls a client may make in one second before each further one counts as a fault.
    static constexpr std::uint32_t refusals_per_second = 64;

    // On ENet, unless another socket is given.
    Driver();
    explicit Driver(std::unique_ptr<ISocket> socket);
    ~Driver() noexcept(false) override;

    // Puts a link to the driver into the updaters' "net" folder (found, or made).
    void initialize() override;
    void next_round() override;
    void next_fixed_step() override;

    bool start_server(int port, int max_clients);
    bool start_client(const std::string& address, int port);
    // Ends the session (see above); nothing when no socket runs.
    void stop();
    void register_functions() override;

    void send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel);
    // To every connected peer, ready or not.
    void broadcast(std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel);
    float ping(int peer) const;
    SocketRole role() const;
    int max_message_size() const;

    void add_connected_callback(std::function<void()> callback);
    void add_disconnected_callback(std::function<void()> callback);
    void add_client_joined_callback(std::function<void(unsigned)> callback);
    void add_client_left_callback(std::function<void(unsigned)> callback);

    // Replaces the socket; only while the current one is stopped (assumption check).
    void set_socket(std::unique_ptr<ISocket> socket);
    ISocket& socket() noexcept { return *socket_; }
    const std::unordered_map<int, PeerState>& peers() const noexcept { return peers_; }
    int own_client_id() const noexcept { return own_client_id_; }
    // Messages dropped as malformed since construction.
    std::uint64_t dropped_messages() const noexcept { return dropped_messages_; }
    // Sends that the socket refused since construction.
    std::uint64_t refused_packets() const noexcept { return refused_packets_; }

    // Logs `text` unless the limiter holds this (peer, kind) back.
    void warn(int peer, detail::Warning kind, std::string_view text);
    // A call or value from `sender` was refused; past the bound per second it counts as a fault.
    void note_refusal(int sender);
    // Whether `sender` has finished the handshake with this peer.
    bool is_ready(int sender) const;

    // Splits one received packet and dispatches its messages (the receive path; public for
    // tests and fuzzing).
    void handle_packet(int sender, std::span<const std::uint8_t> packet);
    void flush();

private:
    void add_peer(int id);
    void remove_peer(int id);
    void queue_message(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel);
    void send_batch(const BatchKey& key, PendingBatch& batch);
    void receive_messages();
    void dispatch_message(int sender, std::span<const std::uint8_t> message);
    // Counts and logs a dropped message; kicks a client past the limit.
    void note_fault(int sender, int type, const char* reason, detail::Warning kind = detail::Warning::bad_message);
    // Counts one fault against a client (kicked at fault_limit); nothing for the server.
    void count_fault(int sender);
    void leave(int id);
    // Ends the session on the socket's stopped callback (registered once per socket).
    void follow_socket();
    // Every peer leaves; batches, the warning counts and what the id table learned go.
    void end_session();
    void send_welcome(int client);
    void on_welcome(int sender, wire::Reader& reader);
    void send_ready();
    void on_ready(int sender);

    std::unique_ptr<ISocket> socket_;
    int own_client_id_ = -1;
    std::unordered_map<int, PeerState> peers_;
    std::map<BatchKey, PendingBatch> batches_;
    std::vector<std::function<void()>> connected_callbacks_;
    std::vector<std::function<void()>> disconnected_callbacks_;
    std::vector<std::function<void(unsigned)>> client_joined_callbacks_;
    std::vector<std::function<void(unsigned)>> client_left_callbacks_;
    // The packet being dispatched, copied out of the socket so that handlers may touch it.
    std::vector<std::uint8_t> packet_;
    std::uint64_t dropped_messages_ = 0;
    std::uint64_t refused_packets_ = 0;
    detail::RateLimitedLog log_;
    // Socket callbacks are registered once per socket, not per start.
    bool server_callbacks_ = false;
    bool client_callbacks_ = false;
    bool closing_ = false;
};

} // namespace net
