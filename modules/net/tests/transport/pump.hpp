#pragma once

// Updates sockets until a condition holds or a deadline passes; the deadline only bounds a
// test that would otherwise hang, the assertion is the condition.

#include <chrono>
#include <initializer_list>
#include <thread>

#include "net/socket/gns_socket.hpp"

namespace net::testing {

template <typename Condition>
bool pump_until(std::initializer_list<ISocket*> sockets, Condition condition,
                std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (ISocket* socket : sockets)
            socket->update();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Short ENet time-outs, so that a lost peer is noticed within a second.
inline Timeouts short_timeouts() { return Timeouts{4, 200, 800}; }

inline void local_only(GNSSocket& socket)
{
    socket.set_bind_address("127.0.0.1");
    socket.set_timeouts(short_timeouts());
}

} // namespace net::testing
