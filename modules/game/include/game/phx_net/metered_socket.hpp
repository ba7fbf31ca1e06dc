#pragma once

// A socket that hands everything to another and counts what passes: the messages (driver
// packets) and their bytes sent and received through it. The driver sees the wrapped socket's
// events as this socket's own.

#include <cstdint>
#include <memory>

#include "net/socket/socket.hpp"

namespace gam::phx_net {

struct Traffic {
    std::uint64_t messages_sent = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t messages_received = 0;
    std::uint64_t bytes_received = 0;
};

class MeteredSocket final : public net::ISocket {
public:
    // `inner` must not be null (assumption check).
    explicit MeteredSocket(std::unique_ptr<net::ISocket> inner);
    ~MeteredSocket() override;

    bool start_server(int port, int max_clients) override;
    bool start_client(std::string address, int port) override;
    void kick(int client) override;
    void stop() override;
    net::SocketState state() const override;
    net::SocketRole role() const override;
    std::vector<std::uint32_t> clients() const override;
    float ping(int peer) override;
    net::SendResult send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered,
                         int channel) override;
    net::ReceivedMessage* receive() override;
    void update() override;
    int max_message_size() const override;
    std::string peer_address(int peer) const override;

    const Traffic& traffic() const noexcept { return traffic_; }
    net::ISocket& inner() noexcept { return *inner_; }

private:
    std::unique_ptr<net::ISocket> inner_;
    Traffic traffic_;
};

} // namespace gam::phx_net
