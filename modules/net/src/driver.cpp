/*
 * Moves messages between the socket and the net services and keeps the list of peers. Incoming
 * packets are split into messages and dispatched by their type byte; outgoing messages gather in
 * batches, one per peer, delivery flags and channel, which leave when full or at a flush. A
 * connection becomes usable through a handshake: the server sends a welcome with the client's id,
 * the client answers ready, and only then do messages that act on items pass. Bad messages count
 * as faults against their sender, and a server kicks a client that reaches the limit.
 */
#include "net/driver.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "com/tree_pin.hpp"
#include "net/config.hpp"
#include "net/context_id_table.hpp"
#include "net/index.hpp"
#include "net/refusal.hpp"
#include "net/rpc_system.hpp"
#include "net/socket/gns_socket.hpp"
#include "net/systems/dead_reckoning_system.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net/systems/lag_compensation_system.hpp"
#include "net/systems/prediction_system.hpp"
#include "net/systems/replication_system.hpp"
#include "net/systems/round_system.hpp"
#include "net/wire/writer.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"
#include "utils/assumptions.hpp"

namespace net {

namespace {

// Welcome and ready share these settings, so they queue in the same batch as other messages sent
// to that peer with the same flags and channel, and keep their place among them.
constexpr bool handshake_reliable = true;
constexpr bool handshake_ordered = true;
constexpr int handshake_channel = 1;

// Iterating the member itself would break if a callback's push_back reallocated it; the copy also
// keeps each running function alive.
template <typename... Args>
void run_all(const std::vector<std::function<void(Args...)>>& callbacks, Args... args)
{
    // A callback may add callbacks: run the ones present now.
    const auto snapshot = callbacks;
    for (const auto& callback : snapshot)
        callback(args...);
}

// Without a timer the round still runs, with a time step of 0.
float round_dt()
{
    osi::Timer* timer = osi::get_timer();
    return timer ? timer->dt() : 0.0f;
}

double seconds_passed()
{
    osi::Timer* timer = osi::get_timer();
    return timer ? timer->passed_seconds() : 0.0;
}

// The driver and the services its round and steps reach through the index: a callback of theirs
// that erases one of them is refused until the round ends.
std::array<const com::ContextItem*, 11> round_items(const com::ContextItem& driver)
{
    const Index& index = Index::instance();
    // This driver is listed beside the index's one because it may run without being the one in the
    // index; when it is, the pointer simply appears twice.
    return {&driver,
            index.driver,
            index.context_id_table,
            index.rpc_system,
            index.replication_system,
            index.config,
            index.interpolators,
            index.interpolation_system,
            index.dead_reckoning_system,
            index.lag_compensation_system,
            index.prediction_system};
}

// Messages that act on items: only a peer whose handshake is done may send them.
bool needs_handshake(MessageType type)
{
    return type == MessageType::rpc || type == MessageType::replication || type == MessageType::prediction;
}

} // namespace

Driver::Driver() : Driver(std::make_unique<GNSSocket>()) {}

Driver::Driver(std::unique_ptr<ISocket> socket)
    : com::FixedStepRunner(default_name(), Config::default_update_interval(), false), socket_(std::move(socket))
{
    ASSUMPTION(socket_ != nullptr);
    follow_socket();
}

Driver::~Driver() noexcept(false)
{
    // The other parts of "net" may be gone already: peers leave without touching them.
    closing_ = true;
    socket_->stop();
}

void Driver::initialize()
{
    com::FixedStepRunner::initialize();
    detail::place_updater_link(*this);
}

// Messages are taken in before the base round, so it works with the newest state, and once more
// after the systems have updated. The flush comes last so that whatever these steps queued leaves
// in this round.
void Driver::next_round()
{
    const auto items = round_items(*this);
    const com::TreePin in_use(items);
    receive_messages();
    com::FixedStepRunner::next_round();
    const float dt = round_dt();
    prediction_system()->update(dt);
    interpolation_system()->update(dt);
    dead_reckoning_system()->update(dt);
    receive_messages();
    flush();
}

// Prediction steps on both sides before the server samples and sends, so the samples and updates
// show the state after this step. The broadcast of new ids must come before the flush, since the
// flush also clears the table's new ids.
void Driver::next_fixed_step()
{
    const auto items = round_items(*this);
    const com::TreePin in_use(items);
    receive_messages();
    prediction_system()->fixed_step();
    if (role() == SocketRole::server) {
        lag_compensation_system()->sample();
        lag_compensation_system()->trim();
        replication_system()->send_updates();
        context_id_table()->broadcast_new_ids();
    }
    flush();
}

// Returns false and changes nothing in the driver if the socket does not start. The callbacks are
// added once per socket, because a second start on the same socket would otherwise handle each
// client twice; set_socket resets the flag.
bool Driver::start_server(int port, int max_clients)
{
    if (!socket_->start_server(port, max_clients))
        return false;
    if (!server_callbacks_) {
        server_callbacks_ = true;
        socket_->add_client_connected_callback([this](unsigned client) {
            const int id = static_cast<int>(client);
            // The peer must exist before anything is sent to it, as a flush drops the batches of
            // unknown peers. The tables are queued ahead of the welcome that makes the client
            // ready.
            add_peer(id);
            context_id_table()->send_tables(id);
            send_welcome(id);
        });
        socket_->add_client_disconnected_callback([this](unsigned client) { leave(static_cast<int>(client)); });
    }
    own_client_id_ = 0;
    return true;
}

// The counterpart of start_server: the server is peer 0 here, added once the socket reports it has
// started as a client.
bool Driver::start_client(const std::string& address, int port)
{
    if (!socket_->start_client(address, port))
        return false;
    if (!client_callbacks_) {
        client_callbacks_ = true;
        socket_->add_started_callback([this] {
            if (socket_->role() == SocketRole::client)
                add_peer(0);
        });
        socket_->add_stopped_callback([this] { leave(0); });
    }
    // Marks a client still waiting for its id: on_welcome replaces -2 with the id the server gave,
    // and end_session sets -1. A server uses 0.
    own_client_id_ = -2;
    return true;
}

void Driver::stop()
{
    if (socket_->state() == SocketState::stopped && socket_->role() == SocketRole::none && peers_.empty())
        return;
    // A running socket ends the session through its stopped callback; one still connecting
    // reports nothing, so the session ends here as well.
    socket_->stop();
    // Running this a second time after the stopped callback is harmless: the peers are gone by
    // then, so no leave callback runs twice.
    end_session();
}

void Driver::follow_socket()
{
    // Stopped directly or through `stop`, the socket's session is over (its role is none then);
    // a client whose connection ended keeps its role and only loses the server.
    socket_->add_stopped_callback([this] {
        if (!closing_ && socket_->role() == SocketRole::none)
            end_session();
    });
}

// Works on a copy of the ids, because leave erases from the peer map and its callbacks may change
// it further. An id that is already gone when its turn comes is skipped by leave.
void Driver::end_session()
{
    // In the order the clients came; on a client the server (peer 0) leaves.
    std::vector<std::uint32_t> ids = detail::ids_of(peers_);
    std::sort(ids.begin(), ids.end());
    for (const std::uint32_t id : ids)
        leave(static_cast<int>(id));
    peers_.clear();
    batches_.clear();
    log_.clear();
    if (ContextIdTable* table = context_id_table())
        table->forget_peers();
    own_client_id_ = -1;
}

void Driver::register_functions()
{
    com::FixedStepRunner::register_functions();
    register_function(com::Reflection::bind("stop", [this]() { stop(); }));
}

// Ends one peer's stay, whoever noticed it first: the socket's callback, a kick or the end of the
// session. Calling it again for the same id does nothing. Callbacks run after the removal, so they
// no longer see the peer, and only for a peer that finished the handshake, since only such a peer
// was announced.
void Driver::leave(int id)
{
    auto found = peers_.find(id);
    if (found == peers_.end())
        return;
    const bool was_ready = found->second.ready;
    remove_peer(id);
    if (!was_ready)
        return;
    // The role can already be none when a session ends, so the test is for not being a server
    // rather than for being a client.
    if (id == 0 && role() != SocketRole::server)
        run_all(disconnected_callbacks_);
    else
        run_all(client_left_callbacks_, static_cast<unsigned>(id));
}

// Needs a stopped socket. The callback flags are cleared because the callbacks were added to the
// old socket, and the next start must add them to the new one. Peers still listed are dropped
// without leave callbacks.
void Driver::set_socket(std::unique_ptr<ISocket> socket)
{
    ASSUMPTION(socket != nullptr);
    ASSUMPTION(socket_->state() == SocketState::stopped);
    socket_->stop();
    socket_ = std::move(socket);
    peers_.clear();
    batches_.clear();
    server_callbacks_ = false;
    client_callbacks_ = false;
    follow_socket();
}

// Only queues: the bytes leave when the batch fills up or at the next flush.
void Driver::send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel)
{
    queue_message(peer, bytes, reliable, ordered, channel);
}

void Driver::broadcast(std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel)
{
    for (const auto& [id, peer] : peers_)
        if (peer.connected)
            queue_message(id, bytes, reliable, ordered, channel);
}

// Gives -1 for a peer the driver does not know, without asking the socket.
float Driver::ping(int peer) const
{
    if (!peers_.contains(peer))
        return -1.0f;
    return socket_->ping(peer);
}

SocketRole Driver::role() const { return socket_->role(); }

int Driver::max_message_size() const { return socket_->max_message_size(); }

void Driver::add_connected_callback(std::function<void()> callback)
{
    connected_callbacks_.push_back(std::move(callback));
}
void Driver::add_disconnected_callback(std::function<void()> callback)
{
    disconnected_callbacks_.push_back(std::move(callback));
}
void Driver::add_client_joined_callback(std::function<void(unsigned)> callback)
{
    client_joined_callbacks_.push_back(std::move(callback));
}
void Driver::add_client_left_callback(std::function<void(unsigned)> callback)
{
    client_left_callbacks_.push_back(std::move(callback));
}

// A peer that is already known keeps its state, so a repeated connect resets neither its handshake
// nor its faults.
void Driver::add_peer(int id) { peers_.try_emplace(id, PeerState{id, true, false, 0}); }

void Driver::remove_peer(int id)
{
    if (peers_.erase(id) == 0)
        return;
    log_.forget(id);
    // Set only by the destructor, when the table and the prediction system used below may no
    // longer exist.
    if (closing_)
        return;
    context_id_table()->forget_peer(id);
    // A client's server went: the next one runs a clock of its own.
    if (id == 0 && role() != SocketRole::server)
        if (PredictionSystem* prediction = prediction_system())
            prediction->forget_server();
}

bool Driver::is_ready(int sender) const
{
    auto found = peers_.find(sender);
    return found != peers_.end() && found->second.ready;
}

// Appends a message, with its length in front, to the batch for this peer, flags and channel. The
// size is worked out as if the message had been added: with messages of 10 and 20 bytes waiting
// and one of 30 arriving, it is 60 payload bytes, three length fields and one header. A message
// too large even alone is still queued in a batch of its own, and the socket decides whether to
// take it.
void Driver::queue_message(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel)
{
    const BatchKey key{peer, reliable, ordered, channel};
    PendingBatch& batch = batches_[key];
    const std::size_t size =
        batch.bytes + message_length_bytes * batch.count + packet_header_bytes + message_length_bytes + bytes.size();
    // A full batch leaves first; the count field holds at most 65535 messages.
    if (batch.count > 0 &&
        (size > static_cast<std::size_t>(max_message_size()) || batch.count >= max_messages_per_packet))
        send_batch(key, batch);
    // Created after the possible send above, which empties the packet or replaces its buffer.
    wire::Writer writer(batch.packet);
    if (batch.count == 0) {
        batch.packet.clear();
        // Holds the place of the message count, which send_batch fills in once it is known.
        writer.u16(0);
        batch.first_type = bytes.empty() ? -1 : bytes.front();
    }
    writer.u32(static_cast<std::uint32_t>(bytes.size()));
    writer.raw(bytes.data(), bytes.size());
    ++batch.count;
    batch.bytes += bytes.size();
}

// Fills in the count, hands the packet to the socket and empties the batch. A refused packet is
// counted and logged but not kept, so its messages are not tried again.
void Driver::send_batch(const BatchKey& key, PendingBatch& batch)
{
    if (batch.count == 0)
        return;
    INVARIANT(batch.count <= max_messages_per_packet);
    wire::Writer(batch.packet).patch_u16(0, static_cast<std::uint16_t>(batch.count));
    const SendResult result = socket_->send(key.peer, batch.packet, key.reliable, key.ordered, key.channel);
    if (result != SendResult::sent) {
        ++refused_packets_;
        warn(key.peer, detail::Warning::refused_send,
             fmt::format("The socket refused a packet of {} bytes (first message type {}) to peer {}: result {}",
                         batch.packet.size(), batch.first_type, key.peer, static_cast<int>(result)));
    }
    // Small buffers are kept for the next step; a large one is not held on to.
    if (batch.packet.capacity() > 65536)
        batch.packet = {};
    else
        batch.packet.clear();
    batch.count = 0;
    batch.bytes = 0;
}

// Batches are sent before the check for departed peers, so a key is erased only once its messages
// have been handed to the socket.
void Driver::flush()
{
    // The batches keep their buffers for the next step; only keys of peers that left are dropped.
    for (auto it = batches_.begin(); it != batches_.end();) {
        send_batch(it->first, it->second);
        if (!peers_.contains(it->first.peer))
            it = batches_.erase(it);
        else
            ++it;
    }
    context_id_table()->clear_new_ids();
}

void Driver::receive_messages()
{
    socket_->update();
    while (ReceivedMessage* message = socket_->receive()) {
        const int sender = message->peer;
        // Handling works on the driver's own copy, not on the message object that belongs to the
        // socket.
        packet_.assign(message->data.begin(), message->data.end());
        handle_packet(sender, packet_);
    }
}

// A packet is a 16-bit count followed by that many messages, each a 32-bit length and its bytes.
// If the count says 3 but the bytes end inside the third message, the first two are handled and
// the rest is ignored without a fault.
void Driver::handle_packet(int sender, std::span<const std::uint8_t> packet)
{
    wire::Reader reader(packet);
    const bool was_peer = peers_.contains(sender);
    const std::uint16_t count = reader.u16();
    // A packet that ends early holds nothing wrong: what it holds whole is handled.
    if (reader.error())
        return;
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint32_t length = reader.u32();
        const auto message = reader.bytes(length);
        if (reader.error())
            return;
        // May remove the sender, or end the whole session through a callback, so the peer is
        // looked up again afterwards. A sender that was unknown from the start is not cut off by
        // that test; dispatch_message filters its messages by type.
        dispatch_message(sender, message);
        // A kicked client's (or a stopped session's) remaining messages are not handled.
        if (was_peer && !peers_.contains(sender))
            return;
    }
}

// Reads the type byte and passes the rest to the service in charge. An empty message or an unknown
// type is dropped without a fault. A throwing handler, a refused id budget or a read past the end
// costs the sender one fault, and each path returns so that one message is not charged twice here.
void Driver::dispatch_message(int sender, std::span<const std::uint8_t> message)
{
    wire::Reader reader(message);
    const std::uint8_t type = reader.u8();
    if (reader.error())
        return;
    // Dropped unseen: an unreliable message may well overtake the welcome.
    if (needs_handshake(static_cast<MessageType>(type)) && !is_ready(sender))
        return;
    Refusal refusal = Refusal::none;
    try {
        switch (static_cast<MessageType>(type)) {
        case MessageType::rpc:
            rpc_system()->on_rpc_message(sender, reader);
            break;
        case MessageType::replication:
            replication_system()->on_replication_message(sender, reader);
            break;
        case MessageType::prediction:
            prediction_system()->on_prediction_message(sender, reader);
            break;
        // Ids are accepted before the handshake is done, because the server sends its tables ahead
        // of the welcome.
        case MessageType::path_ids:
        case MessageType::path_id_table:
            refusal = context_id_table()->on_path_ids_message(sender, reader);
            break;
        case MessageType::name_ids:
        case MessageType::name_id_table:
            refusal = context_id_table()->on_name_ids_message(sender, reader);
            break;
        case MessageType::welcome:
            on_welcome(sender, reader);
            break;
        case MessageType::ready:
            on_ready(sender);
            break;
        default:
            return;
        }
    } catch (const std::exception& error) {
        note_fault(sender, type, error.what());
        return;
    }
    if (refusal == Refusal::over_budget) {
        const bool paths = type == static_cast<std::uint8_t>(MessageType::path_ids) ||
            type == static_cast<std::uint8_t>(MessageType::path_id_table);
        const std::string reason =
            fmt::format("Peer {} sent more {} than it may", sender, paths ? "path ids" : "name ids");
        note_fault(sender, type, reason.c_str(), detail::Warning::id_overflow);
        return;
    }
    // Readers record a bad read instead of throwing, so it is checked once the handler is done.
    if (reader.error())
        note_fault(sender, type, "message cut short or over a size limit");
}

void Driver::warn(int peer, detail::Warning kind, std::string_view text) { log_.warn(peer, kind, text); }

void Driver::note_fault(int sender, int type, const char* reason, detail::Warning kind)
{
    ++dropped_messages_;
    warn(sender, kind, fmt::format("Dropped a message of type {} from peer {}: {}", type, sender, reason));
    count_fault(sender);
}

// Charges one fault, and on a server kicks the client when the count reaches fault_limit, not one
// later. A client counts its server's faults but never kicks it.
void Driver::count_fault(int sender)
{
    auto found = peers_.find(sender);
    if (found == peers_.end())
        return;
    const std::uint32_t faults = ++found->second.faults;
    if (role() != SocketRole::server || sender == 0 || faults < fault_limit)
        return;
    detail::log("Kicking client {}: {} faults", sender, faults);
    // The socket's disconnect callback may erase the peer during this call, so the iterator found
    // above must not be used after it. In that case the leave below finds nothing to do.
    socket_->kick(sender);
    // Sockets that run no callback on kick still lose the peer here.
    leave(sender);
}

// Tolerates a number of refusals in each one-second window; each one beyond it becomes a fault.
// With a window begun at 10.0 s, refusals at 10.2 and 10.9 count together, while one at 11.0 opens
// a new window with a count of 1. A clock that ran backwards also opens a new window. Faults
// already charged stay.
void Driver::note_refusal(int sender)
{
    auto found = peers_.find(sender);
    if (found == peers_.end())
        return;
    PeerState& peer = found->second;
    const double now = seconds_passed();
    if (now - peer.refusal_window_start >= 1.0 || now < peer.refusal_window_start) {
        peer.refusal_window_start = now;
        peer.refusals = 0;
    }
    if (++peer.refusals > refusals_per_second)
        count_fault(sender);
}

void Driver::send_welcome(int client)
{
    std::vector<std::uint8_t> message;
    // One type byte and a 32-bit id.
    message.reserve(5);
    wire::Writer writer(message);
    writer.u8(static_cast<std::uint8_t>(MessageType::welcome));
    writer.u32(static_cast<std::uint32_t>(client));
    send(client, message, handshake_reliable, handshake_ordered, handshake_channel);
}

// Accepted only on a client and only from the server. A welcome cut short changes nothing here,
// and dispatch_message then counts it as a fault.
void Driver::on_welcome(int sender, wire::Reader& reader)
{
    if (sender != 0 || role() != SocketRole::client)
        return;
    auto found = peers_.find(0);
    // A repeated welcome changes nothing once the server is ready.
    if (found == peers_.end() || found->second.ready)
        return;
    const std::uint32_t id = reader.u32();
    if (reader.error())
        return;
    own_client_id_ = static_cast<int>(id);
    found->second.ready = true;
    // Queued before the callbacks run, so that what they send with the handshake's flags and
    // channel follows the ready. The server drops item messages from a client whose ready it has
    // not seen.
    send_ready();
    run_all(connected_callbacks_);
}

void Driver::send_ready()
{
    const std::uint8_t message[1] = {static_cast<std::uint8_t>(MessageType::ready)};
    send(0, message, handshake_reliable, handshake_ordered, handshake_channel);
}

void Driver::on_ready(int sender)
{
    if (role() != SocketRole::server)
        return;
    auto found = peers_.find(sender);
    // A repeated ready does not join the client again.
    if (found == peers_.end() || found->second.ready)
        return;
    // Set before the callbacks, so that they already see the client as ready.
    found->second.ready = true;
    run_all(client_joined_callbacks_, static_cast<unsigned>(sender));
}

} // namespace net
