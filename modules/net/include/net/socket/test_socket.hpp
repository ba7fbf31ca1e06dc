#pragma once

// An ENet socket that imitates a poor network on the sending side: each outgoing message is
// held back for a latency with random jitter, and a share of the unreliable ones is dropped;
// the survivors go to the real socket in the order they were sent to their peer. Clock and
// seed can be injected so that tests control both.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "net/socket/gns_socket.hpp"

namespace net {

struct TestSocketSettings {
    TestSocketSettings();
    int latency_ms;
    int jitter_ms;
    float loss;
};

struct DelayedMessage {
    int peer = 0;
    std::vector<std::uint8_t> data;
    bool reliable = false;
    bool ordered = false;
    int channel = 0;
};

struct TestSocket : GNSSocket {
    using Clock = std::chrono::steady_clock;
    using TimeSource = std::function<Clock::time_point()>;

    // The steady clock and a seed from std::random_device unless given.
    explicit TestSocket(const TestSocketSettings& settings = TestSocketSettings(), TimeSource clock = {});
    TestSocket(const TestSocketSettings& settings, TimeSource clock, std::uint64_t seed);
    ~TestSocket() override;

    // Messages held back report 0 (sent), dropped ones too.
    SendResult send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel) override;
    // Hands the due messages to the real socket, then updates it.
    void update() override;
    // The real ping plus twice the latency (twice the latency when there is none); 0 while
    // not running.
    float ping(int peer) override;

    std::size_t held_back() const noexcept { return delayed.size(); }

    float latency;
    float jitter;
    float loss;
    std::mt19937_64 engine;
    std::uniform_real_distribution<float> uniform{0.0f, 1.0f};
    std::multimap<Clock::time_point, DelayedMessage> delayed;
    std::unordered_map<int, Clock::time_point> last_release;

private:
    Clock::time_point now() const { return clock_ ? clock_() : Clock::now(); }
    TimeSource clock_;
};

} // namespace net
