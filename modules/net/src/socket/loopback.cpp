/*
 * Carries messages between sockets of one process through a shared simulated network with its own
 * clock. Each socket attaches to get an endpoint number, and connects, accepts, closes and sends
 * data by posting envelopes, which wait in a queue sorted by due time. A receiver takes its
 * envelopes only in update, once the clock has reached their time, and deliver hands them on by
 * kind. Both ends file a peer under the network's connection number, so a late accept, close or
 * data envelope of an ended connection finds no entry and is ignored.
 */
#include "net/socket/loopback.hpp"

#include <algorithm>

#include "net/socket/gns_socket.hpp"
#include "utils/assumptions.hpp"

namespace net {

int LoopbackNetwork::attach(LoopbackSocket* socket)
{
    // Zero must not be handed out here, since listener returns it for a port nobody listens on.
    const int endpoint = next_endpoint_++;
    endpoints_[endpoint] = socket;
    return endpoint;
}

void LoopbackNetwork::detach(int endpoint)
{
    unlisten(endpoint);
    endpoints_.erase(endpoint);
}

bool LoopbackNetwork::listen(int endpoint, int& port)
{
    // Port 0 asks for a free port, and the choice goes back through the reference. With next_port_
    // at 5000 and 5000 taken, the caller gets 5001 and the counter moves to 5002.
    if (port == 0) {
        while (listeners_.contains(next_port_))
            ++next_port_;
        port = next_port_++;
    }
    return listeners_.try_emplace(port, endpoint).second;
}

void LoopbackNetwork::unlisten(int endpoint)
{
    std::erase_if(listeners_, [endpoint](const auto& entry) { return entry.second == endpoint; });
}

int LoopbackNetwork::listener(int port) const
{
    auto found = listeners_.find(port);
    return found == listeners_.end() ? 0 : found->second;
}

void LoopbackNetwork::post(Envelope envelope, bool reliable)
{
    double delay = conditions.latency;
    // Jitter spreads the delay to both sides of the latency: latency 0.10, jitter 0.02 and a draw
    // of 0.75 give 0.10 + 0.5 * 0.02 = 0.11.
    if (conditions.jitter > 0.0)
        delay += (2.0 * draw() - 1.0) * conditions.jitter;
    // Loss and reordering touch unreliable envelopes only, so connection traffic, which is posted
    // as reliable, is not dropped here.
    if (!reliable) {
        if (conditions.loss > 0.0 && draw() < conditions.loss) {
            ++dropped_;
            return;
        }
        if (conditions.reorder > 0.0 && draw() < conditions.reorder)
            delay += conditions.reorder_delay;
    }
    double at = now_ + std::max(0.0, delay);
    if (reliable) {
        // Reliable envelopes of one connection and direction must not overtake each other. If the
        // last is due at 5.12 and this one works out at 5.09, it is moved to 5.12.
        double& last = last_ordered_[{envelope.connection, envelope.to}];
        at = std::max(at, last);
        last = at;
    }
    // The growing sequence number breaks ties, so envelopes with equal due times keep their
    // posting order.
    in_flight_.emplace(std::make_pair(at, ++sequence_), std::move(envelope));
}

std::vector<LoopbackNetwork::Envelope> LoopbackNetwork::collect(int endpoint)
{
    std::vector<Envelope> due;
    // The queue is sorted by time, so the scan can stop at the first envelope not yet due. Those
    // for other endpoints stay for their own collect.
    for (auto it = in_flight_.begin(); it != in_flight_.end() && it->first.first <= now_;) {
        if (it->second.to == endpoint) {
            due.push_back(std::move(it->second));
            it = in_flight_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

LoopbackSocket::LoopbackSocket(std::shared_ptr<LoopbackNetwork> network) : network_(std::move(network))
{
    ASSUMPTION(network_ != nullptr);
    endpoint_ = network_->attach(this);
}

LoopbackSocket::~LoopbackSocket()
{
    stop();
    network_->detach(endpoint_);
}

bool LoopbackSocket::start_server(int port, int max_clients)
{
    if (state_ != SocketState::stopped)
        return false;
    int chosen = port;
    if (!network_->listen(endpoint_, chosen))
        return false;
    role_ = SocketRole::server;
    port_ = chosen;
    max_clients_ = max_clients;
    state_ = SocketState::running;
    run_started();
    return true;
}

bool LoopbackSocket::start_client(std::string, int port)
{
    if (state_ != SocketState::stopped)
        return false;
    // A client whose connection ended keeps its role until it starts again or stops.
    peers_.clear();
    by_connection_.clear();
    role_ = SocketRole::client;
    port_ = port;
    state_ = SocketState::connecting;
    const std::uint64_t connection = network_->next_connection();
    // A client knows its server as peer 0. The endpoint is 0 when nobody listens, which the check
    // below and stop both test.
    peers_[0] = Remote{network_->listener(port), connection};
    by_connection_[connection] = 0;
    LoopbackNetwork::Envelope request;
    request.kind = LoopbackNetwork::Kind::connect;
    request.to = peers_[0].endpoint;
    request.from = endpoint_;
    request.connection = connection;
    if (request.to == 0) {
        // Nobody listens: the attempt fails after the travel time, as a refusal.
        request.kind = LoopbackNetwork::Kind::closed;
        // The refusal is addressed to this socket, so it arrives through update and on_closed like
        // one from a server, after this call has returned true.
        request.to = endpoint_;
        request.reason = static_cast<std::uint32_t>(DisconnectReason::none);
    }
    network_->post(std::move(request), true);
    return true;
}

void LoopbackSocket::close(unsigned, const Remote& remote, std::uint32_t reason)
{
    LoopbackNetwork::Envelope notice;
    notice.kind = LoopbackNetwork::Kind::closed;
    notice.to = remote.endpoint;
    notice.from = endpoint_;
    notice.connection = remote.connection;
    notice.reason = reason;
    network_->post(std::move(notice), true);
}

void LoopbackSocket::kick(int client)
{
    if (role_ != SocketRole::server || client < 1)
        return;
    auto found = peers_.find(static_cast<unsigned>(client));
    if (found == peers_.end())
        return;
    const Remote remote = found->second;
    peers_.erase(found);
    by_connection_.erase(remote.connection);
    close(static_cast<unsigned>(client), remote, static_cast<std::uint32_t>(DisconnectReason::kicked));
    run_client_disconnected(static_cast<unsigned>(client));
}

void LoopbackSocket::stop()
{
    // A client whose connection ended is stopped but still has its role, and must go on to have it
    // reset.
    if (state_ == SocketState::stopped && role_ == SocketRole::none)
        return;
    for (const auto& [id, remote] : peers_)
        if (remote.endpoint != 0)
            close(id, remote, static_cast<std::uint32_t>(DisconnectReason::shutdown));
    peers_.clear();
    by_connection_.clear();
    received_.clear();
    network_->unlisten(endpoint_);
    end_session(state_, role_, port_, max_clients_);
}

std::vector<std::uint32_t> LoopbackSocket::clients() const { return detail::ids_of(peers_); }

const LoopbackSocket::Remote* LoopbackSocket::remote_of(int peer) const
{
    if (peer < 0)
        return nullptr;
    auto found = peers_.find(static_cast<unsigned>(peer));
    return found == peers_.end() ? nullptr : &found->second;
}

float LoopbackSocket::ping(int peer)
{
    if (state_ != SocketState::running || !remote_of(peer))
        return -1.0f;
    return static_cast<float>(2.0 * network_->conditions.latency);
}

SendResult LoopbackSocket::send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool, int channel)
{
    if (state_ != SocketState::running)
        return SendResult::not_running;
    if (bytes.size() > static_cast<std::size_t>(max_message_size()))
        return SendResult::too_large;
    const Remote* remote = remote_of(peer);
    if (!remote)
        return SendResult::unknown_peer;
    LoopbackNetwork::Envelope envelope;
    envelope.kind = LoopbackNetwork::Kind::data;
    envelope.to = remote->endpoint;
    envelope.from = endpoint_;
    envelope.connection = remote->connection;
    envelope.channel = channel;
    envelope.data.assign(bytes.begin(), bytes.end());
    // post may drop an unreliable envelope without telling, so the result is sent even for a lost
    // message.
    network_->post(std::move(envelope), reliable);
    Statistics::instance().record_send(bytes.size());
    return SendResult::sent;
}

ReceivedMessage* LoopbackSocket::receive() { return received_.next(); }

void LoopbackSocket::update()
{
    if (role_ == SocketRole::none)
        return;
    // collect returns a finished list, so envelopes posted by callbacks during delivery wait for
    // the next update, even with no delay.
    for (auto& envelope : network_->collect(endpoint_))
        deliver(envelope);
}

void LoopbackSocket::deliver(LoopbackNetwork::Envelope& envelope)
{
    switch (envelope.kind) {
    case LoopbackNetwork::Kind::connect:
        on_connect(envelope);
        return;
    case LoopbackNetwork::Kind::accepted: {
        auto found = by_connection_.find(envelope.connection);
        if (role_ == SocketRole::client && state_ == SocketState::connecting && found != by_connection_.end()) {
            state_ = SocketState::running;
            run_started();
        }
        return;
    }
    case LoopbackNetwork::Kind::closed:
        on_closed(envelope);
        return;
    case LoopbackNetwork::Kind::data: {
        auto found = by_connection_.find(envelope.connection);
        if (found == by_connection_.end() || state_ != SocketState::running)
            return;
        Statistics::instance().record_receive(envelope.data.size());
        received_.push(static_cast<int>(found->second), std::move(envelope.data), envelope.channel);
        return;
    }
    }
}

void LoopbackSocket::on_connect(LoopbackNetwork::Envelope& envelope)
{
    if (role_ != SocketRole::server || state_ != SocketState::running)
        return;
    LoopbackNetwork::Envelope answer;
    answer.to = envelope.from;
    answer.from = endpoint_;
    answer.connection = envelope.connection;
    // A limit below 1 means no limit. With a limit of 2 and two peers, the third request is
    // refused.
    if (max_clients_ >= 1 && peers_.size() >= static_cast<std::size_t>(max_clients_)) {
        answer.kind = LoopbackNetwork::Kind::closed;
        answer.reason = static_cast<std::uint32_t>(DisconnectReason::server_full);
        network_->post(std::move(answer), true);
        return;
    }
    const unsigned id = next_client_id_++;
    peers_[id] = Remote{envelope.from, envelope.connection};
    by_connection_[envelope.connection] = id;
    answer.kind = LoopbackNetwork::Kind::accepted;
    // The accept is posted before the callbacks run, so reliable messages they send to the new
    // client cannot arrive ahead of it.
    network_->post(std::move(answer), true);
    run_client_connected(id);
}

void LoopbackSocket::on_closed(const LoopbackNetwork::Envelope& envelope)
{
    auto found = by_connection_.find(envelope.connection);
    if (found == by_connection_.end())
        return;
    const unsigned id = found->second;
    by_connection_.erase(found);
    peers_.erase(id);
    if (role_ == SocketRole::client) {
        // As the ENet socket: stopped, role kept until the next start or stop.
        state_ = SocketState::stopped;
        // This also runs when the attempt was refused before the client ever reached running,
        // unlike end_session.
        run_stopped();
    } else {
        run_client_disconnected(id);
    }
}

} // namespace net
