/*
 * Tests sockets that talk through a shared LoopbackNetwork in memory, with its clock moved by hand
 * instead of by sleeping. Each step of the fixture advances that clock, then updates the server,
 * then the listed clients, so a test decides exactly when a message falls due. Loss, delay and
 * reordering come from the network's conditions and its seed, which makes the runs repeatable.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/socket/loopback.hpp"

namespace {

using net::LoopbackNetwork;
using net::LoopbackSocket;
using net::SocketRole;
using net::SocketState;

struct Loopback : ::testing::Test {
    std::shared_ptr<LoopbackNetwork> network = std::make_shared<LoopbackNetwork>(11);
    // Built from network, so it has to be declared after it: members are initialised in the order
    // of their declaration.
    LoopbackSocket server{network};
    std::vector<unsigned> joined, left;

    void SetUp() override
    {
        server.add_client_connected_callback([this](unsigned id) { joined.push_back(id); });
        server.add_client_disconnected_callback([this](unsigned id) { left.push_back(id); });
        ASSERT_TRUE(server.start_server(0, 2));
    }
    // A socket that is not listed gets no update. With 0 seconds the clock stands still and only
    // what is already due can arrive.
    void step(std::initializer_list<LoopbackSocket*> sockets, double seconds = 0.0)
    {
        network->advance(seconds);
        server.update();
        for (auto* socket : sockets)
            socket->update();
    }
    // Returns the first byte of each waiting message, which the tests use as its tag; at(0) throws
    // if a message is empty.
    std::vector<std::uint8_t> drain(LoopbackSocket& socket)
    {
        std::vector<std::uint8_t> tags;
        while (auto* message = socket.receive())
            tags.push_back(message->data.at(0));
        return tags;
    }
};

TEST_F(Loopback, ConnectsAfterTheLatencyAndRefusesASurplusClient)
{
    network->conditions.latency = 0.02;
    LoopbackSocket a{network}, b{network}, c{network};
    int c_stopped = 0;
    c.add_stopped_callback([&] { ++c_stopped; });
    for (auto* socket : {&a, &b, &c})
        ASSERT_TRUE(socket->start_client("127.0.0.1", server.bound_port()));
    // The connect requests need 0.02 s, so at 0.019 none has arrived.
    step({&a, &b, &c}, 0.019);
    EXPECT_TRUE(joined.empty());
    // At 0.021 the server has the requests and accepts two, but its answers need another 0.02 s,
    // so the clients are still connecting. They fall due at 0.041, which the third step reaches.
    step({&a, &b, &c}, 0.002);
    EXPECT_EQ(joined, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(a.state(), SocketState::connecting);
    step({&a, &b, &c}, 0.02);
    EXPECT_EQ(a.state(), SocketState::running);
    EXPECT_EQ(b.state(), SocketState::running);
    EXPECT_EQ(c.state(), SocketState::stopped);
    EXPECT_EQ(c.role(), SocketRole::client);
    EXPECT_EQ(c_stopped, 1);
    // The ping is the round trip, twice the latency of 0.02.
    EXPECT_FLOAT_EQ(a.ping(0), 0.04f);

    // Ids are not reused.
    b.stop();
    step({&a}, 0.03);
    EXPECT_EQ(left, (std::vector<unsigned>{2}));
    ASSERT_TRUE(c.start_client("", server.bound_port()));
    step({&a, &c}, 0.03);
    step({&a, &c}, 0.03);
    // The earlier refusal of c used up no id either, otherwise it would now get 4.
    EXPECT_EQ(joined, (std::vector<unsigned>{1, 2, 3}));
}

TEST_F(Loopback, ReliableMessagesKeepOrderWhileUnreliableOnesAreLostOrOvertaken)
{
    LoopbackSocket client{network};
    ASSERT_TRUE(client.start_client("", server.bound_port()));
    step({&client});
    step({&client});
    ASSERT_EQ(client.state(), SocketState::running);

    // Set only once the client runs, so that connecting is not subject to these conditions.
    network->conditions = {0.05, 0.02, 0.3, 0.3, 0.05};
    // Reliable messages carry the tags 0 to 99 and unreliable ones 100 to 199, so one byte tells
    // the kind and the place in the sending order.
    for (std::uint8_t i = 0; i < 100; ++i) {
        const std::vector<std::uint8_t> bytes{i};
        server.send(1, bytes, true, true, 1);
        const std::vector<std::uint8_t> loose{static_cast<std::uint8_t>(100 + i)};
        server.send(1, loose, false, false, 0);
        network->advance(0.001);
    }
    std::vector<std::uint8_t> got;
    // 40 steps of 0.01 s give late messages 0.4 s to arrive after the last send.
    for (int i = 0; i < 40; ++i) {
        step({&client}, 0.01);
        for (auto tag : drain(client))
            got.push_back(tag);
    }
    std::vector<std::uint8_t> reliable, unreliable;
    for (auto tag : got)
        (tag < 100 ? reliable : unreliable).push_back(tag);
    ASSERT_EQ(reliable.size(), 100u);
    for (std::uint8_t i = 0; i < 100; ++i)
        EXPECT_EQ(reliable[i], i);
    EXPECT_LT(unreliable.size(), 100u);
    // Each unreliable message is either received once or counted as dropped; reliable ones add
    // nothing to that count.
    EXPECT_EQ(unreliable.size() + network->dropped(), 100u);
    // Unreliable tags rise in sending order, so an unsorted list means that one overtook another.
    EXPECT_FALSE(std::is_sorted(unreliable.begin(), unreliable.end()));
}

TEST_F(Loopback, SameSeedSameRun)
{
    // Each run builds its own network and sockets, so nothing but the seed can differ and port 7
    // is free each time.
    auto run = [](std::uint64_t seed) {
        auto network = std::make_shared<LoopbackNetwork>(seed);
        LoopbackSocket server{network}, client{network};
        server.start_server(7, 0);
        client.start_client("", 7);
        server.update();
        client.update();
        network->conditions = {0.03, 0.02, 0.2, 0.2, 0.04};
        for (std::uint8_t i = 0; i < 50; ++i) {
            const std::vector<std::uint8_t> bytes{i};
            server.send(1, bytes, false, false, 0);
        }
        std::vector<std::uint8_t> got;
        // The server needs no update here: its messages already wait in the network, and the clock
        // alone releases them.
        for (int i = 0; i < 20; ++i) {
            network->advance(0.01);
            client.update();
            while (auto* message = client.receive())
                got.push_back(message->data[0]);
        }
        return got;
    };
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

TEST_F(Loopback, KickAndStopTellBothSides)
{
    LoopbackSocket client{network};
    int stopped = 0;
    client.add_stopped_callback([&] { ++stopped; });
    ASSERT_TRUE(client.start_client("", server.bound_port()));
    step({&client});
    step({&client});
    server.kick(1);
    EXPECT_EQ(left, (std::vector<unsigned>{1}));
    step({&client});
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(client.state(), SocketState::stopped);

    const std::vector<std::uint8_t> bytes{1};
    EXPECT_EQ(client.send(0, bytes, true, true, 0), net::SendResult::not_running);
    EXPECT_EQ(server.send(1, bytes, true, true, 0), net::SendResult::unknown_peer);
    // Client 1 is gone by now, yet the answer is too_large: the size is checked before the peer.
    EXPECT_EQ(server.send(1, std::vector<std::uint8_t>(524289), true, true, 0), net::SendResult::too_large);
    LoopbackSocket other{network};
    // Ports belong to the network, so a second server on the same one cannot take a port in use.
    EXPECT_FALSE(other.start_server(server.bound_port(), 0));
}

} // namespace
