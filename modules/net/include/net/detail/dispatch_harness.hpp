#pragma once

// Hostile packets into the receive path of a server driver and of a client driver, each in a
// small tree of its own with a recording socket: the fuzz test and the fuzz target share it.
// The server has two ready clients and an item whose "add" peers may call; the client has
// completed its handshake. Both have a predicted item "pawn" (VEC3 state and input) owned by
// the server's first client.
//
// Input layout: one selector byte (bit 0: to the client instead of the server; bit 1: from the
// server's second client), then the packet.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace com {
class Folder;
}

namespace net {
class Driver;
class RecordingSocket;
} // namespace net

namespace net::detail {

class DispatchHarness {
public:
    DispatchHarness();
    ~DispatchHarness();
    DispatchHarness(const DispatchHarness&) = delete;
    DispatchHarness& operator=(const DispatchHarness&) = delete;

    // Feeds one input; exceptions that leave the driver's round pass on (a finding).
    void feed(std::span<const std::uint8_t> input);
    // Empty when the trees are consistent, else what is wrong: the peer tables agree with the
    // sockets, and the id tables stay within what their peers may add.
    std::string check() const;

private:
    struct Side;
    std::unique_ptr<Side> server_;
    std::unique_ptr<Side> client_;
};

} // namespace net::detail
