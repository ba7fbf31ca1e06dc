/*
 * Runs a server or a client on one ENet host that is polled, not threaded. Starting creates the
 * host, update pumps its events, and these fill the connection maps and the receive queue and
 * trigger the callbacks. Two maps kept in step link peer ids and ENet peers: a server assigns the
 * ids in accept, while a client knows its server as peer 0. The host owns the peers, so the maps
 * must be emptied before or together with it.
 */
#include "net/socket/gns_socket.hpp"

#include <enet/enet.h>

#include <algorithm>

#include <fmt/format.h>

#include "net/detail/log.hpp"

namespace net {

namespace {

// ENet orders packets per channel, so keeping the two kinds apart means that a reliable packet
// waiting to be resent does not hold up unreliable ones.
constexpr std::uint8_t unreliable_channel = 0;
constexpr std::uint8_t reliable_channel = 1;
constexpr std::size_t channel_count = 2;

// ENet is started with the first socket that needs it and stopped with the last.
int enet_users = 0;

// Each true result must be paired with one release_enet. A failed start leaves the count at 0, so
// the next socket tries again.
bool acquire_enet()
{
    if (enet_users == 0 && enet_initialize() != 0) {
        detail::log("ENet could not be initialised");
        return false;
    }
    ++enet_users;
    return true;
}

void release_enet() noexcept
{
    if (enet_users > 0 && --enet_users == 0)
        enet_deinitialize();
}

ENetPeer* as_peer(void* peer) { return static_cast<ENetPeer*>(peer); }

// Takes numeric addresses only, so there is no name lookup that could block. It fills in the host
// part; the port is left to the caller.
bool parse_ipv4(const std::string& text, ENetAddress& address)
{
    return enet_address_set_host_ip(&address, text.c_str()) == 0;
}

} // namespace

// A code can come from the other side of a connection and hold any number; one outside the
// enumeration gets the last return.
const char* disconnect_reason_text(std::uint32_t code) noexcept
{
    switch (static_cast<DisconnectReason>(code)) {
    case DisconnectReason::none:
        return "Closed";
    case DisconnectReason::server_full:
        return "Server full";
    case DisconnectReason::accept_failed:
        return "Failed to accept connection";
    case DisconnectReason::kicked:
        return "Kicked";
    case DisconnectReason::shutdown:
        return "Shutdown";
    }
    return "Unknown reason";
}

// Holds what needs ENet's own types. The class handles its peers as void pointers, which as_peer
// turns back.
struct GNSSocket::Library {
    ENetHost* host = nullptr;
    // Whether this socket holds one of ENet's initialisation references.
    bool enet_held = false;
};

GNSSocket::GNSSocket() : library_(std::make_unique<Library>()) {}

GNSSocket::~GNSSocket()
{
    stop();
    release_host();
}

// On failure neither a host nor an ENet reference is left behind. Any earlier host goes first, for
// instance the one a client keeps after its server closed the connection.
bool GNSSocket::create_host(bool server, int max_clients)
{
    release_host();
    if (!acquire_enet())
        return false;
    library_->enet_held = true;
    std::size_t peers = 1;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    if (!bind_address_.empty() && !parse_ipv4(bind_address_, address)) {
        detail::log("Bind address '{}' is not a numeric IPv4 address", bind_address_);
        release_host();
        return false;
    }
    if (server) {
        // One spare slot, so that a surplus client hears "Server full" instead of timing out.
        const std::size_t largest = ENET_PROTOCOL_MAXIMUM_PEER_ID;
        // A limit of 8 clients gives 9 slots. A limit below 1 means no limit of our own, so ENet's
        // largest peer count is used.
        peers = max_clients >= 1 ? std::min<std::size_t>(static_cast<std::size_t>(max_clients) + 1, largest) : largest;
        address.port = static_cast<enet_uint16>(port_ & 0xFFFF);
    } else {
        address.port = 0;
    }
    // A client binds only when told where (any free port there); else ENet picks.
    const bool bind = server || !bind_address_.empty();
    // The two zeros leave the incoming and outgoing bandwidth unlimited.
    library_->host = enet_host_create(bind ? &address : nullptr, peers, channel_count, 0, 0);
    if (!library_->host) {
        release_host();
        return false;
    }
    // These are ENet's ceilings for one packet and for the data a peer may have waiting for
    // delivery. The message limit is checked separately in on_packet.
    library_->host->maximumPacketSize = static_cast<std::size_t>(max_socket_message_size);
    library_->host->maximumWaitingData = max_waiting_bytes;
    return true;
}

// Can be called at any stage and repeatedly, since each part is released only if held. The host
// goes first because ENet must still be initialised while it is destroyed.
void GNSSocket::release_host() noexcept
{
    if (library_->host) {
        enet_host_destroy(library_->host);
        library_->host = nullptr;
    }
    if (library_->enet_held) {
        library_->enet_held = false;
        release_enet();
    }
}

bool GNSSocket::start_server(int port, int max_clients)
{
    if (state_ != SocketState::stopped)
        return false;
    // Set before create_host, which reads the port, and put back if it fails so that a later start
    // finds a clean state.
    role_ = SocketRole::server;
    port_ = port;
    max_clients_ = max_clients;
    if (!create_host(true, max_clients)) {
        role_ = SocketRole::none;
        port_ = 0;
        max_clients_ = 0;
        return false;
    }
    // The state changes before the callback, so that the callback can already send.
    state_ = SocketState::running;
    run_started();
    return true;
}

// True means only that the attempt has begun. The state turns to running, and the started callback
// runs, when update sees the connect event.
bool GNSSocket::start_client(std::string address, int port)
{
    if (state_ != SocketState::stopped)
        return false;
    // The address is checked before any member changes, so these early returns have nothing to
    // undo.
    ENetAddress target{};
    if (address.find(':') != std::string::npos) {
        detail::log("'{}': IPv6 is not supported by the ENet transport", address);
        return false;
    }
    if (!parse_ipv4(address, target)) {
        detail::log("'{}' is not a numeric IPv4 address", address);
        return false;
    }
    target.port = static_cast<enet_uint16>(port & 0xFFFF);
    role_ = SocketRole::client;
    port_ = port;
    if (!create_host(false, 0)) {
        role_ = SocketRole::none;
        port_ = 0;
        return false;
    }
    ENetPeer* server = enet_host_connect(library_->host, &target, channel_count, 0);
    if (!server) {
        // The host already exists at this point, so stop is used to release it and to end the
        // session together.
        stop();
        return false;
    }
    enet_peer_timeout(server, timeouts_.limit, timeouts_.minimum_ms, timeouts_.maximum_ms);
    // The server is entered before the connection stands, so that a failed attempt's disconnect
    // event is recognised and stops the client.
    clients_by_id_[0] = server;
    ids_by_connection_[server] = 0;
    state_ = SocketState::connecting;
    // The connect request leaves now, not at the first update.
    enet_host_flush(library_->host);
    return true;
}

void GNSSocket::kick(int client)
{
    if (role_ != SocketRole::server || client < 1)
        return;
    auto found = clients_by_id_.find(static_cast<unsigned>(client));
    if (found == clients_by_id_.end())
        return;
    // Taken out before the erase, which invalidates the iterator.
    ENetPeer* peer = as_peer(found->second);
    // Both entries are gone before the callback runs, so code called from it no longer finds this
    // client.
    ids_by_connection_.erase(peer);
    clients_by_id_.erase(found);
    // Resets the peer at once: no later event names it.
    enet_peer_disconnect_now(peer, static_cast<enet_uint32>(DisconnectReason::kicked));
    run_client_disconnected(static_cast<unsigned>(client));
}

void GNSSocket::stop()
{
    // The host is tested first because a client closed by its server is already in the stopped
    // state but still holds one, which must be released here.
    if (!library_->host && (state_ == SocketState::stopped || role_ == SocketRole::none))
        return;
    // Tells each peer at once, so that the other side need not wait for a timeout. This has to
    // happen while the host still exists.
    for (const auto& [id, peer] : clients_by_id_)
        enet_peer_disconnect_now(as_peer(peer), static_cast<enet_uint32>(DisconnectReason::shutdown));
    clients_by_id_.clear();
    ids_by_connection_.clear();
    received_.clear();
    // Destroying the host frees every peer it held.
    release_host();
    end_session(state_, role_, port_, max_clients_);
}

std::vector<std::uint32_t> GNSSocket::clients() const { return detail::ids_of(clients_by_id_); }

void* GNSSocket::connection_of(int peer) const
{
    if (peer < 0)
        return nullptr;
    auto found = clients_by_id_.find(static_cast<unsigned>(peer));
    return found == clients_by_id_.end() ? nullptr : found->second;
}

// Gives seconds, so ENet's 50 milliseconds become 0.05; -1 means that no measurement is available.
float GNSSocket::ping(int peer)
{
    ENetPeer* connection = as_peer(connection_of(peer));
    if (!library_->host || !connection)
        return -1.0f;
    // ENet's starting estimate is no measurement.
    if (connection->roundTripTime == ENET_PEER_DEFAULT_ROUND_TRIP_TIME && connection->roundTripTimeVariance == 0)
        return -1.0f;
    return static_cast<float>(connection->roundTripTime) / 1000.0f;
}

// The ordered flag and the channel go unused: the reliable flag alone picks the ENet channel, and
// ENet keeps the order within it.
SendResult GNSSocket::send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool, int)
{
    if (state_ != SocketState::running || !library_->host)
        return SendResult::not_running;
    if (bytes.size() > static_cast<std::size_t>(max_message_size()))
        return SendResult::too_large;
    ENetPeer* connection = as_peer(connection_of(peer));
    if (!connection)
        return SendResult::unknown_peer;
    // Without the fragment flag ENet would send an unreliable packet above the MTU as reliable
    // fragments.
    const enet_uint32 flags = reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (!packet)
        return SendResult::not_running;
    if (enet_peer_send(connection, reliable ? reliable_channel : unreliable_channel, packet) != 0) {
        // ENet takes over the packet only when it was queued. A reference count of 0 means nobody
        // holds it, so it must be freed here.
        if (packet->referenceCount == 0)
            enet_packet_destroy(packet);
        return SendResult::not_running;
    }
    Statistics::instance().record_send(bytes.size());
    // Sends the message now instead of with the next update.
    enet_host_flush(library_->host);
    return SendResult::sent;
}

ReceivedMessage* GNSSocket::receive() { return received_.next(); }

void GNSSocket::update()
{
    if (!library_->host)
        return;
    ENetEvent event;
    int failures = 0;
    for (;;) {
        // A timeout of 0 returns at once when nothing is waiting, so the loop drains the pending
        // events without blocking the caller.
        const int result = enet_host_service(library_->host, &event, 0);
        if (result < 0) {
            // The failing datagram is consumed: the next ones are still serviced.
            ++service_failures_;
            log_.warn(-1, detail::Warning::service_failure, "ENet failed while servicing its host");
            // The bound keeps a host that fails on every call from holding the loop forever.
            if (++failures >= max_failures_per_update)
                return;
            continue;
        }
        if (result == 0)
            return;
        handle_event(&event);
        // A callback may have stopped the socket.
        if (!library_->host)
            return;
    }
}

void GNSSocket::handle_event(void* raw)
{
    auto& event = *static_cast<ENetEvent*>(raw);
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (role_ == SocketRole::server) {
            accept(event.peer);
        } else if (ids_by_connection_.contains(event.peer) && state_ == SocketState::connecting) {
            state_ = SocketState::running;
            run_started();
        }
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        on_disconnected(event.peer, event.data);
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        // on_packet must copy what it keeps, because a received packet belongs to the receiver and
        // is destroyed right after.
        on_packet(event.peer, event.packet, event.channelID);
        enet_packet_destroy(event.packet);
        break;
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void GNSSocket::accept(void* raw)
{
    ENetPeer* peer = as_peer(raw);
    if (max_clients_ >= 1 && clients_by_id_.size() >= static_cast<std::size_t>(max_clients_)) {
        // With a limit of 8 the ninth client ends here. It is not entered in the maps, so
        // on_disconnected later ignores its event and no callback names it.
        enet_peer_disconnect(peer, static_cast<enet_uint32>(DisconnectReason::server_full));
        enet_host_flush(library_->host);
        return;
    }
    enet_peer_timeout(peer, timeouts_.limit, timeouts_.minimum_ms, timeouts_.maximum_ms);
    // Ids count up and are not handed on when a client leaves, so an old id does not reach a newer
    // client.
    const unsigned id = next_client_id_++;
    clients_by_id_[id] = peer;
    ids_by_connection_[peer] = id;
    run_client_connected(id);
}

// Handles peers that are in the maps; a surplus client turned away in accept is not. For a client
// the loss of peer 0 ends the session, whereas a server loses just that one client.
void GNSSocket::on_disconnected(void* peer, std::uint32_t reason)
{
    auto found = ids_by_connection_.find(peer);
    if (found == ids_by_connection_.end())
        return;
    const unsigned id = found->second;
    ids_by_connection_.erase(found);
    clients_by_id_.erase(id);
    if (role_ == SocketRole::client && id == 0) {
        // Reason 0 also covers a timeout, where the server gave no reason to log.
        if (reason != 0)
            detail::log("The server closed the connection: {}", disconnect_reason_text(reason));
        // The host stays until stop or the next start, and the role stays client.
        state_ = SocketState::stopped;
        run_stopped();
    } else {
        run_client_disconnected(id);
    }
}

void GNSSocket::on_packet(void* peer, void* raw, int channel)
{
    auto found = ids_by_connection_.find(peer);
    if (found == ids_by_connection_.end())
        return;
    const auto* packet = static_cast<const ENetPacket*>(raw);
    // Oversized packets are dropped before they are counted or queued, and the connection stays
    // open.
    if (packet->dataLength > static_cast<std::size_t>(max_message_size())) {
        log_.warn(static_cast<int>(found->second), detail::Warning::bad_message,
                  fmt::format("Dropped a packet of {} bytes from peer {}: larger than {} bytes", packet->dataLength,
                              found->second, max_message_size()));
        return;
    }
    Statistics::instance().record_receive(packet->dataLength);
    // The bytes are copied and the sender is stored as an id, so a queued message outlives both
    // the packet and the peer.
    received_.push(static_cast<int>(found->second),
                   std::vector<std::uint8_t>(packet->data, packet->data + packet->dataLength), channel);
}

std::string GNSSocket::peer_address(int peer) const
{
    ENetPeer* connection = as_peer(connection_of(peer));
    if (!connection)
        return {};
    // A dotted IPv4 address needs at most 15 characters and the terminator, so the buffer has room
    // to spare.
    char text[64] = {};
    if (enet_address_get_host_ip(&connection->address, text, sizeof text) != 0)
        return {};
    return text;
}

// Asks the socket instead of returning port_, since the system picks the port when 0 was
// requested, and for a client port_ is the server's. 0 means no host or no answer.
int GNSSocket::bound_port() const
{
    if (!library_->host)
        return 0;
    ENetAddress address{};
    if (enet_socket_get_address(library_->host->socket, &address) != 0)
        return 0;
    return address.port;
}

} // namespace net
