/*
 * Wraps a socket and counts the messages and bytes that pass through it in each direction. Other
 * calls are forwarded unchanged, and the wrapped socket's events are raised again on this one, so
 * a driver can use it in place of the original.
 */
#include "game/phx_net/metered_socket.hpp"

#include "utils/assumptions.hpp"

namespace gam::phx_net {

// Takes ownership of the wrapped socket. The check reads the member, because the parameter has
// been moved from and is null by then. The callbacks hold `this`, so the object must stay at its
// address while the wrapped socket can raise events.
MeteredSocket::MeteredSocket(std::unique_ptr<net::ISocket> inner) : inner_(std::move(inner))
{
    ASSUMPTION(inner_ != nullptr);
    // The driver registers its callbacks on this socket; the wrapped one raises the events.
    inner_->add_started_callback([this] { run_started(); });
    inner_->add_stopped_callback([this] { run_stopped(); });
    inner_->add_client_connected_callback([this](unsigned id) { run_client_connected(id); });
    inner_->add_client_disconnected_callback([this](unsigned id) { run_client_disconnected(id); });
}

MeteredSocket::~MeteredSocket() = default;

bool MeteredSocket::start_server(int port, int max_clients) { return inner_->start_server(port, max_clients); }
bool MeteredSocket::start_client(std::string address, int port)
{
    return inner_->start_client(std::move(address), port);
}
void MeteredSocket::kick(int client) { inner_->kick(client); }
void MeteredSocket::stop() { inner_->stop(); }
net::SocketState MeteredSocket::state() const { return inner_->state(); }
net::SocketRole MeteredSocket::role() const { return inner_->role(); }
std::vector<std::uint32_t> MeteredSocket::clients() const { return inner_->clients(); }
float MeteredSocket::ping(int peer) { return inner_->ping(peer); }
void MeteredSocket::update() { inner_->update(); }
int MeteredSocket::max_message_size() const { return inner_->max_message_size(); }
std::string MeteredSocket::peer_address(int peer) const { return inner_->peer_address(peer); }

net::SendResult MeteredSocket::send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered,
                                    int channel)
{
    // Only a message reported as sent is counted; other results leave the totals alone. Bytes are
    // those of the caller's message, without what a transport may add.
    const net::SendResult result = inner_->send(peer, bytes, reliable, ordered, channel);
    if (result == net::SendResult::sent) {
        ++traffic_.messages_sent;
        traffic_.bytes_sent += bytes.size();
    }
    return result;
}

// A null result is passed on uncounted. The message itself is handed over unchanged.
net::ReceivedMessage* MeteredSocket::receive()
{
    net::ReceivedMessage* message = inner_->receive();
    if (message) {
        ++traffic_.messages_received;
        traffic_.bytes_received += message->data.size();
    }
    return message;
}

} // namespace gam::phx_net
