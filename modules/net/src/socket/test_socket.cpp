/*
 * Adds latency, jitter and loss to the sending side of a GNSSocket. send gives each message a
 * release time and holds it, and update passes on those that are due before it runs the base
 * update, so held messages leave only while update keeps being called. When all three settings are
 * zero, send goes straight to the base class.
 */
#include "net/socket/test_socket.hpp"

#include <algorithm>

namespace net {

TestSocketSettings::TestSocketSettings() : latency_ms(50), jitter_ms(10), loss(0.0f) {}

// The seed is random here; pass one to the other constructor to repeat a run.
TestSocket::TestSocket(const TestSocketSettings& settings, TimeSource clock)
    : TestSocket(settings, std::move(clock), std::random_device{}())
{
}

TestSocket::TestSocket(const TestSocketSettings& settings, TimeSource clock, std::uint64_t seed)
    : latency(static_cast<float>(settings.latency_ms) / 1000.0f),
      jitter(static_cast<float>(settings.jitter_ms) / 1000.0f),
      loss(settings.loss),
      engine(seed),
      clock_(std::move(clock))
{
}

TestSocket::~TestSocket() { delayed.clear(); }

SendResult TestSocket::send(int peer, std::span<const std::uint8_t> bytes, bool reliable, bool ordered, int channel)
{
    if (state() != SocketState::running || (latency == 0.0f && jitter == 0.0f && loss == 0.0f))
        return GNSSocket::send(peer, bytes, reliable, ordered, channel);
    if (!reliable && uniform(engine) < loss)
        return SendResult::sent;
    // With latency 0.05, jitter 0.01 and a draw of 0.75 the delay is 0.05 + 0.5 * 0.01 = 0.055
    // seconds.
    const float delay = latency + (2.0f * uniform(engine) - 1.0f) * jitter;
    Clock::time_point release = now() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(static_cast<std::int64_t>(delay * 1e9f)));
    // Never before the peer's previous message: jitter must not reorder one peer's messages.
    auto [last, inserted] = last_release.try_emplace(peer, Clock::time_point{});
    // A peer's first message is compared with the clock's epoch. Later, a release of 1.040 after
    // one of 1.055 is moved to 1.055.
    release = std::max(release, last->second);
    last->second = release;
    delayed.emplace(
        release,
        DelayedMessage{peer, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), reliable, ordered, channel});
    return SendResult::sent;
}

void TestSocket::update()
{
    const Clock::time_point current = now();
    while (!delayed.empty() && delayed.begin()->first <= current) {
        auto node = delayed.extract(delayed.begin());
        const DelayedMessage& message = node.mapped();
        // The result is not used, because send has already reported the message as sent.
        GNSSocket::send(message.peer, message.data, message.reliable, message.ordered, message.channel);
    }
    GNSSocket::update();
}

float TestSocket::ping(int peer)
{
    if (role() == SocketRole::none || state() != SocketState::running)
        return 0.0f;
    const float real = GNSSocket::ping(peer);
    // The added latency counts for both ways: a real 0.02 with latency 0.05 gives 0.12.
    return real < 0.0f ? 2.0f * latency : real + 2.0f * latency;
}

} // namespace net
