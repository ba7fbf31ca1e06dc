#pragma once

// The phx_net benchmark's table: pile sizes times networks, and the "--net" choice of one
// network ("enet", or "loopback:LATENCY_MS:JITTER_MS:LOSS_PERCENT").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gam::phx_net {

enum class Transport { enet, loopback };

struct Network {
    Transport transport = Transport::loopback;
    float latency_ms = 0.0f;   // one way
    float jitter_ms = 0.0f;    // delay drawn within latency +- jitter
    float loss_percent = 0.0f; // of unreliable messages
    friend bool operator==(const Network&, const Network&) = default;
};

struct Variant {
    int pile_side = 6; // the pile holds pile_side^3 boxes
    Network network;
    int boxes() const noexcept { return pile_side * pile_side * pile_side; }
};

// Simulated seconds of one variant.
inline constexpr float variant_seconds = 20.0f;

// 216 and 1,000 boxes, each over ENet on 127.0.0.1 and the loopback at 0/0/0, 50/10/5 and
// 150/30/10; the two pile sizes alternate within each network.
std::vector<Variant> all_variants_table();
// The table's rows on one network; a network the table lacks gets both pile sizes on it.
std::vector<Variant> variants_on(const Network& network);

// "enet", or "loopback:50:10:5" (milliseconds, milliseconds, percent; latency and jitter at
// least 0 with jitter not above latency, loss within 0..100). Null with `error` set otherwise.
std::optional<Network> parse_network(std::string_view text, std::string& error);
// "enet 127.0.0.1" or "loopback 50/10/5".
std::string describe(const Network& network);

} // namespace gam::phx_net
