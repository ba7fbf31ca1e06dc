/*
 * Acts as a socket without a network: send stores each accepted packet in a list instead of
 * passing it on, and kick notes the clients it removed. The caller plays the remote side by hand,
 * adding and removing peers, which runs the ISocket callbacks at once, and queueing packets for
 * receive. A started client stays in connecting until connect_to_server is called.
 */
#include "net/socket/recording_socket.hpp"

namespace net {

bool RecordingSocket::start_server(int, int)
{
    if (state_ != SocketState::stopped)
        return false;
    role_ = SocketRole::server;
    state_ = SocketState::running;
    run_started();
    return true;
}

bool RecordingSocket::start_client(std::string, int)
{
    if (state_ != SocketState::stopped)
        return false;
    role_ = SocketRole::client;
    state_ = SocketState::connecting;
    return true;
}

void RecordingSocket::kick(int client)
{
    // The erase stands last in the condition, so a wrong role or an id below 1 removes nothing,
    // and an unknown id is not noted as kicked.
    if (role_ != SocketRole::server || client < 1 || !peers_.erase(static_cast<unsigned>(client)))
        return;
    kicked.push_back(client);
    run_client_disconnected(static_cast<unsigned>(client));
}

void RecordingSocket::stop()
{
    // The state is saved because the callbacks run after the reset; stopping a client that is
    // still connecting runs none.
    const SocketState old_state = state_;
    peers_.clear();
    received_.clear();
    role_ = SocketRole::none;
    state_ = SocketState::stopped;
    if (old_state == SocketState::running)
        run_stopped();
}

std::vector<std::uint32_t> RecordingSocket::clients() const { return detail::ids_of(peers_); }

float RecordingSocket::ping(int peer)
{
    return peer >= 0 && peers_.contains(static_cast<unsigned>(peer)) ? ping_seconds : -1.0f;
}

SendResult RecordingSocket::send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered,
                                 int channel)
{
    if (state_ != SocketState::running)
        return SendResult::not_running;
    if (bytes.size() > static_cast<std::size_t>(max_message_size()))
        return SendResult::too_large;
    if (peer < 0 || !peers_.contains(static_cast<unsigned>(peer)))
        return SendResult::unknown_peer;
    sent.push_back(SentPacket{peer, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), reliable, ordered, channel});
    return SendResult::sent;
}

ReceivedMessage* RecordingSocket::receive() { return received_.next(); }

unsigned RecordingSocket::connect_client()
{
    const unsigned id = next_client_id_++;
    peers_[id] = true;
    run_client_connected(id);
    return id;
}

void RecordingSocket::disconnect_client(unsigned id)
{
    if (peers_.erase(id))
        run_client_disconnected(id);
}

void RecordingSocket::connect_to_server()
{
    // The server is peer 0 on the client side. The role is left as start_client set it.
    peers_[0] = true;
    state_ = SocketState::running;
    run_started();
}

void RecordingSocket::lose_server()
{
    peers_.erase(0);
    state_ = SocketState::stopped;
    run_stopped();
}

void RecordingSocket::inject(int peer, std::vector<std::uint8_t> packet, int channel)
{
    // The peer is not compared with peers_, so a packet can be queued for any number.
    received_.push(peer, std::move(packet), channel);
}

} // namespace net

namespace net {

std::string RecordingSocket::peer_address(int peer) const
{
    auto found = addresses.find(peer);
    return found == addresses.end() ? std::string() : found->second;
}

} // namespace net
