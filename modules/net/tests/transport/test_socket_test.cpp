/*
 * Tests a socket that adds latency and loss on top of a real GNSSocket by holding outgoing
 * messages back until a clock passes their release time. That clock is the fixture's now, which
 * moves only when a test sets it, while the ENet connection beneath runs in real time through
 * pump_until. A released message therefore still needs pumping before the client has it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "net/socket/test_socket.hpp"
#include "pump.hpp"

namespace {

using namespace std::chrono_literals;
using net::SocketState;
using net::TestSocket;
using net::testing::pump_until;

struct TestSocketPair : ::testing::Test {
    TestSocket::Clock::time_point now = TestSocket::Clock::now();
    net::TestSocketSettings settings;
    std::unique_ptr<TestSocket> server;
    net::GNSSocket client;

    void connect(float loss = 0.0f)
    {
        // Has to be set before the server is built from these settings; later changes go through
        // the loss of the socket itself.
        settings.loss = loss;
        server = std::make_unique<TestSocket>(
            settings, [this] { return now; }, 7);
        net::testing::local_only(*server);
        net::testing::local_only(client);
        ASSERT_TRUE(server->start_server(0, 0));
        ASSERT_TRUE(client.start_client("127.0.0.1", server->bound_port()));
        ASSERT_TRUE(pump_until({server.get(), &client},
                               [&] { return client.state() == SocketState::running && !server->clients().empty(); }));
    }
    void send(std::uint8_t tag, bool reliable)
    {
        const std::vector<std::uint8_t> bytes{tag};
        // A message that is only held back, or dropped as lost, is reported as sent too.
        EXPECT_EQ(server->send(1, bytes, reliable, reliable, 0), net::SendResult::sent);
    }
};

TEST_F(TestSocketPair, NotRunningPassesThroughAndPingIsZero)
{
    TestSocket idle(
        settings, [this] { return now; }, 1);
    const std::vector<std::uint8_t> bytes{1};
    EXPECT_EQ(idle.send(1, bytes, true, true, 0), net::SendResult::not_running);
    EXPECT_EQ(idle.held_back(), 0u);
    EXPECT_EQ(idle.ping(1), 0.0f);
}

TEST_F(TestSocketPair, DeliversWithinTheLatencyWindowInSendingOrder)
{
    connect();
    const auto sent_at = now;
    for (int i = 0; i < 40; ++i)
        send(static_cast<std::uint8_t>(i), true);
    ASSERT_EQ(server->held_back(), 40u);
    for (const auto& [release, message] : server->delayed) {
        EXPECT_GE(release, sent_at + 40ms);
        EXPECT_LE(release, sent_at + 60ms);
    }
    // One microsecond before the earliest release allowed, so nothing may go out yet.
    now = sent_at + 40ms - 1us;
    server->update();
    const std::size_t early = server->held_back();
    EXPECT_EQ(early, 40u);
    // The end of the window counts as due: at exactly 60 ms the last message has to leave.
    now = sent_at + 60ms;
    server->update();
    EXPECT_EQ(server->held_back(), 0u);
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(pump_until({server.get(), &client}, [&] {
        while (auto* message = client.receive())
            got.push_back(message->data.at(0));
        return got.size() == 40;
    }));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(got[i], i);
}

TEST_F(TestSocketPair, LossZeroKeepsEverythingAndLossOneDropsOnlyUnreliable)
{
    // The clock stands still in this test, so nothing is released and held_back counts what was
    // not lost.
    connect(0.0f);
    for (int i = 0; i < 20; ++i)
        send(1, false);
    EXPECT_EQ(server->held_back(), 20u);
    server->loss = 1.0f;
    for (int i = 0; i < 20; ++i)
        send(2, false);
    EXPECT_EQ(server->held_back(), 20u);
    for (int i = 0; i < 5; ++i)
        send(3, true);
    EXPECT_EQ(server->held_back(), 25u);
}

TEST_F(TestSocketPair, PingAddsTwiceTheLatency)
{
    connect();
    const float real = server->GNSSocket::ping(1);
    // A negative ping means no measurement yet and counts as 0, giving 0.1; a real ping of 0.02
    // would give 0.12.
    const float expected = real < 0.0f ? 0.1f : real + 0.1f;
    EXPECT_FLOAT_EQ(server->ping(1), expected);
}

} // namespace
