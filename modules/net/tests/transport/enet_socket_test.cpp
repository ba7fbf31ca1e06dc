#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "net/socket/gns_socket.hpp"
#include "loopback_datagrams.hpp"
#include "pump.hpp"

namespace {

using net::GNSSocket;
using net::SendResult;
using net::SocketRole;
using net::SocketState;
using net::testing::local_only;
using net::testing::pump_until;

// The callbacks capture the address of this object, so it has to stay where it is for as long as
// the watched socket can still call them.
struct Events {
    std::vector<unsigned> connected, disconnected;
    int started = 0, stopped = 0;
    void watch(net::ISocket& socket)
    {
        socket.add_client_connected_callback([this](unsigned id) { connected.push_back(id); });
        socket.add_client_disconnected_callback([this](unsigned id) { disconnected.push_back(id); });
        socket.add_started_callback([this] { ++started; });
        socket.add_stopped_callback([this] { ++stopped; });
    }
};

// googletest builds a new fixture for each test, and with it a new server, which is why the tests
// can count on client ids beginning at 1.
struct Server : ::testing::Test {
    GNSSocket server;
    Events events;
    int port = 0;

    // Tests pass 0 for max_clients and still have clients join, so 0 does not mean that nobody
    // may. A failed ASSERT in here returns from start only, not from the test that called it.
    void start(int max_clients)
    {
        local_only(server);
        // Watching comes before the start because start_server runs the started callbacks before
        // it returns.
        events.watch(server);
        ASSERT_TRUE(server.start_server(0, max_clients));
        port = server.bound_port();
        ASSERT_GT(port, 0);
    }
    // The returned socket is still connecting; the caller has to pump it together with the server.
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a pointer.
    std::unique_ptr<GNSSocket> client()
    {
        auto socket = std::make_unique<GNSSocket>();
        local_only(*socket);
        EXPECT_TRUE(socket->start_client("127.0.0.1", port));
        return socket;
    }
};

TEST_F(Server, SecondStartFailsAndChangesNothing)
{
    start(0);
    EXPECT_FALSE(server.start_server(0, 4));
    EXPECT_EQ(server.bound_port(), port);
    EXPECT_EQ(server.role(), SocketRole::server);
    EXPECT_EQ(server.state(), SocketState::running);
    // No update has run, so the 1 comes from inside the first start_server, and the refused second
    // call added nothing.
    EXPECT_EQ(events.started, 1);
}

TEST_F(Server, RefusesASurplusClientAtOnceAndNumbersClientsWithoutReuse)
{
    start(2);
    auto first = client();
    auto second = client();
    // The two ends learn of a connection in different updates, so the condition asks both the
    // clients and the server's recorder.
    ASSERT_TRUE(pump_until({&server, first.get(), second.get()}, [&] {
        return first->state() == SocketState::running && second->state() == SocketState::running &&
            events.connected.size() == 2;
    }));
    EXPECT_EQ(events.connected, (std::vector<unsigned>{1, 2}));

    Events refused;
    auto third = client();
    // Watching after start_client is early enough, since the outcome of a connect only shows in a
    // later update.
    refused.watch(*third);
    // The limit of 700 ms replaces the default of 5 s, so a refusal that comes late fails the
    // test.
    ASSERT_TRUE(pump_until(
        {&server, first.get(), second.get(), third.get()}, [&] { return refused.stopped == 1; },
        std::chrono::milliseconds(700)));
    // ENet completes its own connection before the server can refuse it, so the refused client
    // may have seen it start; it never became a client of the server.
    EXPECT_LE(refused.started, 1);
    EXPECT_EQ(events.connected.size(), 2u);
    EXPECT_EQ(third->role(), SocketRole::client);
    EXPECT_EQ(server.clients().size(), 2u);

    // Client 2 leaves; the next client gets 3.
    second->stop();
    // The socket that left is not in the list: the server has to notice the leave without any
    // further update of it.
    ASSERT_TRUE(pump_until({&server, first.get()}, [&] { return events.disconnected == std::vector<unsigned>{2}; }));
    // After the refusal this socket still has the client role; stop resets it before the same
    // object connects again.
    third->stop();
    ASSERT_TRUE(third->start_client("127.0.0.1", port));
    ASSERT_TRUE(pump_until({&server, first.get(), third.get()},
                           [&] { return third->state() == SocketState::running && events.connected.size() == 3; }));
    EXPECT_EQ(events.connected, (std::vector<unsigned>{1, 2, 3}));
}

TEST_F(Server, SendResultsAndTheLargestMessageArrivesIntact)
{
    GNSSocket idle;
    const std::vector<std::uint8_t> small(8, 1);
    EXPECT_EQ(idle.send(0, small, true, true, 0), SendResult::not_running);

    start(0);
    auto peer = client();
    ASSERT_TRUE(pump_until({&server, peer.get()},
                           [&] { return peer->state() == SocketState::running && !events.connected.empty(); }));
    EXPECT_EQ(server.send(9, small, true, true, 0), SendResult::unknown_peer);
    // One byte over the largest size, 512 * 1024 = 524288, which the next send uses in full.
    EXPECT_EQ(server.send(1, std::vector<std::uint8_t>(524289, 0), true, true, 0), SendResult::too_large);

    std::vector<std::uint8_t> largest(524288);
    // The first term repeats every 256 bytes, so the second adds 1 for each block of 512: byte 0
    // is 0, byte 512 is 3584 + 1, which wraps to 1. A piece that lands one block off therefore
    // changes the content.
    for (std::size_t i = 0; i < largest.size(); ++i)
        largest[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    // The statistics are one instance for the whole process and other tests add to them too, so
    // only differences from this snapshot mean anything.
    const auto before = net::Statistics::instance().snapshot();
    EXPECT_EQ(server.send(1, largest, true, true, 0), SendResult::sent);
    EXPECT_EQ(server.send(1, small, false, false, 0), SendResult::sent);
    std::vector<std::vector<std::uint8_t>> got;
    ASSERT_TRUE(pump_until({&server, peer.get()}, [&] {
        // One update can bring both messages, hence the loop. The data is copied out because the
        // next receive releases the message.
        while (auto* message = peer->receive()) {
            // A client sees its server as peer 0.
            EXPECT_EQ(message->peer, 0);
            got.push_back(message->data);
        }
        return got.size() == 2;
    }));
    // The small message is unreliable and unordered, so it may overtake the large one and either
    // position is right.
    EXPECT_TRUE(got[0] == largest || got[1] == largest);
    const auto after = net::Statistics::instance().snapshot();
    EXPECT_GE(after.messages_sent - before.messages_sent, 2u);
    EXPECT_GE(after.bytes_sent - before.bytes_sent, largest.size() + small.size());
    EXPECT_GE(after.messages_received - before.messages_received, 2u);
    EXPECT_GE(after.bytes_received - before.bytes_received, largest.size() + small.size());

    // receive releases the message it returned before.
    EXPECT_EQ(peer->receive(), nullptr);
}

TEST_F(Server, KickRunsTheDisconnectCallbacksOnBothSides)
{
    start(0);
    auto peer = client();
    Events client_events;
    client_events.watch(*peer);
    ASSERT_TRUE(pump_until({&server, peer.get()},
                           [&] { return peer->state() == SocketState::running && !events.connected.empty(); }));
    server.kick(1);
    // The server's own callback runs inside kick, before any update; the client only hears of it
    // once pumped.
    EXPECT_EQ(events.disconnected, (std::vector<unsigned>{1}));
    EXPECT_TRUE(server.clients().empty());
    ASSERT_TRUE(pump_until({&server, peer.get()}, [&] { return client_events.stopped == 1; }));
    EXPECT_EQ(peer->state(), SocketState::stopped);
}

TEST_F(Server, StopAndRestartFreeEverythingAndWorkAgain)
{
    start(0);
    auto peer = client();
    ASSERT_TRUE(pump_until({&server, peer.get()},
                           [&] { return peer->state() == SocketState::running && !events.connected.empty(); }));
    server.stop();
    EXPECT_EQ(events.stopped, 1);
    EXPECT_EQ(server.role(), SocketRole::none);
    EXPECT_EQ(server.bound_port(), 0);
    // The server is already stopped and is left out, so the client has to reach the stopped state
    // by its own updates.
    ASSERT_TRUE(pump_until({peer.get()}, [&] { return peer->state() == SocketState::stopped; }));

    ASSERT_TRUE(server.start_server(0, 0));
    // Port 0 may yield another port than before, so the client needs the new one.
    port = server.bound_port();
    peer->stop();
    ASSERT_TRUE(peer->start_client("127.0.0.1", port));
    ASSERT_TRUE(pump_until({&server, peer.get()}, [&] { return events.connected.size() == 2; }));
    // Ids go on counting across a restart of the same socket: the first client of the second run
    // is 2, not 1.
    EXPECT_EQ(events.connected.back(), 2u);
}

TEST(ClientSocket, AFailedConnectRunsTheStoppedCallbacksAndKeepsTheRole)
{
    // A port nobody listens on: bind one and give it back.
    int port = 0;
    {
        GNSSocket probe;
        local_only(probe);
        ASSERT_TRUE(probe.start_server(0, 1));
        port = probe.bound_port();
    }
    GNSSocket client;
    local_only(client);
    Events events;
    events.watch(client);
    // This returns true although nobody listens: the call only begins the attempt, and the failure
    // arrives later through the stopped callbacks.
    ASSERT_TRUE(client.start_client("127.0.0.1", port));
    EXPECT_EQ(client.state(), SocketState::connecting);
    // Without a connection there is no round trip to report, and ping gives -1.
    EXPECT_EQ(client.ping(0), -1.0f);
    ASSERT_TRUE(pump_until({&client}, [&] { return events.stopped == 1; }));
    EXPECT_EQ(events.started, 0);
    EXPECT_EQ(client.state(), SocketState::stopped);
    EXPECT_EQ(client.role(), SocketRole::client);
    client.stop();
    EXPECT_EQ(client.role(), SocketRole::none);
}

TEST(ClientSocket, RefusesIpv6AndNames)
{
    GNSSocket client;
    // Both addresses fail in the call itself and leave the role at none, so no stop is needed
    // afterwards. A host name is not looked up, not even localhost.
    EXPECT_FALSE(client.start_client("::1", 1234));
    EXPECT_FALSE(client.start_client("localhost", 1234));
    EXPECT_EQ(client.role(), SocketRole::none);
    EXPECT_EQ(client.state(), SocketState::stopped);
}

TEST(ClientSocket, TwoSocketsInOneProcessDoNotDisturbEachOther)
{
    GNSSocket a, b;
    local_only(a);
    local_only(b);
    ASSERT_TRUE(a.start_server(0, 0));
    ASSERT_TRUE(b.start_server(0, 0));
    GNSSocket ca, cb;
    local_only(ca);
    local_only(cb);
    ASSERT_TRUE(ca.start_client("127.0.0.1", a.bound_port()));
    ASSERT_TRUE(cb.start_client("127.0.0.1", b.bound_port()));
    ASSERT_TRUE(pump_until({&a, &b, &ca, &cb}, [&] {
        return ca.state() == SocketState::running && cb.state() == SocketState::running && a.clients().size() == 1 &&
            b.clients().size() == 1;
    }));
    // Stopping one leaves ENet running for the others.
    a.stop();
    const std::vector<std::uint8_t> hello{1, 2, 3};
    // Each server numbers its own clients, so 1 here is cb, while ca has the same id on the other
    // server.
    EXPECT_EQ(b.send(1, hello, true, true, 0), SendResult::sent);
    net::ReceivedMessage* got = nullptr;
    // pump_until returns on the first true without calling the condition again, so no later
    // receive releases the message before it is compared.
    ASSERT_TRUE(pump_until({&b, &cb}, [&] { return (got = cb.receive()) != nullptr; }));
    EXPECT_EQ(got->data, hello);
}

// Sends one raw UDP datagram of `bytes` bytes to the port on 127.0.0.1.
void send_raw_datagram(int port, std::size_t bytes)
{
    const net::testing::LoopbackDatagrams datagrams(port);
    ASSERT_TRUE(datagrams.is_open());
    const std::vector<char> payload(bytes, 'x');
    // A UDP datagram is sent whole or not at all, so any other count means that nothing usable
    // went out.
    EXPECT_EQ(datagrams.send(payload.data(), payload.size()), static_cast<ssize_t>(bytes));
}

TEST_F(Server, AnOversizeDatagramDoesNotEndTheServicingOfTheOthers)
{
    start(0);
    auto joined = client();
    ASSERT_TRUE(pump_until({&server, joined.get()},
                           [&] { return events.connected.size() == 1 && joined->state() == SocketState::running; }));
    // Over 4 KB: more than ENet reads, so servicing fails on it; the message behind it still
    // arrives within the same update.
    send_raw_datagram(port, 5000);
    const std::vector<std::uint8_t> hello{1, 2, 3};
    // The client is not updated again before the check, so send itself has to put the message on
    // the wire.
    ASSERT_EQ(joined->send(0, hello, true, true, 1), SendResult::sent);
    // Gives both datagrams time to reach the server's receive queue, so that the single update
    // below meets them together.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.update();
    EXPECT_EQ(server.service_failures(), 1u);
    net::ReceivedMessage* message = server.receive();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->data, hello);
    EXPECT_EQ(server.state(), SocketState::running);
}

} // namespace
