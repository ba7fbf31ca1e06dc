#pragma once

// A socket without a network: it records what is sent and hands out what a test injects, and
// it connects and drops peers when told to. Tests, the fuzz target and benchmarks use it to
// drive one driver's send and receive paths exactly.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/socket/socket.hpp"

namespace net {

struct SentPacket {
    int peer = 0;
    std::vector<std::uint8_t> bytes;
    bool reliable = false;
    bool ordered = false;
    int channel = 0;
};

class RecordingSocket : public ISocket {
public:
    bool start_server(int port, int max_clients) override;
    bool start_client(std::string address, int port) override;
    void kick(int client) override;
    void stop() override;
    SocketState state() const override { return state_; }
    SocketRole role() const override { return role_; }
    std::vector<std::uint32_t> clients() const override;
    float ping(int peer) override;
    SendResult send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel) override;
    ReceivedMessage* receive() override;
    void update() override {}
    int max_message_size() const override { return max_socket_message_size; }
    std::string peer_address(int peer) const override;

    // Server: a client arrives (the next id) or leaves. Client: the connection is made or lost.
    unsigned connect_client();
    void disconnect_client(unsigned id);
    void connect_to_server();
    void lose_server();
    void inject(int peer, std::vector<std::uint8_t> packet, int channel = 0);

    std::vector<SentPacket> sent;
    std::vector<int> kicked;
    // What ping reports for a connected peer.
    float ping_seconds = 0.0f;
    // What peer_address reports, by peer; others have none.
    std::map<int, std::string> addresses;

private:
    SocketRole role_ = SocketRole::none;
    SocketState state_ = SocketState::stopped;
    unsigned next_client_id_ = 1;
    std::map<unsigned, bool> peers_;
    ReceiveQueue received_;
};

} // namespace net
