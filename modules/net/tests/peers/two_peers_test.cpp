// A server tree and client trees in one process, over the loopback network and over ENet on
// 127.0.0.1: the handshake, a remote call each way, a client leaving, and a surplus client.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "../messages/driver_fixture.hpp"
#include "net/socket/gns_socket.hpp"
#include "net/socket/loopback.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net/systems/replication_system.hpp"

namespace {

using namespace net::testing;
using namespace com::Reflection;

// The same tests run over both. Loopback delivers by the network clock that run_until advances,
// while ENet needs real time to pass as well.
enum class Transport { loopback, enet };

// Source and copy carry the same name directly below their roots. Replication reaches the position
// only through the two reflected functions, and `sets` counts setter calls, which tells a repeated
// value from no update at all.
struct Mover : com::File {
    Mover() : com::File("mover") {}
    void register_functions() override
    {
        com::File::register_functions();
        register_function(bind("get_position", [this]() { return position; }));
        register_function(bind("set_position", [this](const glm::vec3& p) {
            position = p;
            ++sets;
        }));
    }
    glm::vec3 position{0.0f};
    int sets = 0;
};

// The driver's callbacks capture `this`, so a Peer must stay at one address for its whole life.
struct Peer {
    explicit Peer(const char* name) : tree(name)
    {
        // Building `tree` has made it current, so the net accessors in this constructor reach this
        // peer's own systems. Each peer allows "add" on a target of the same name, because the
        // tests call it in both directions.
        target = tree.root()->push_back<Target>("target");
        net::rpc_system()->allow(target, "add");
        net::driver()->add_connected_callback([this] { ++connected; });
        net::driver()->add_client_joined_callback([this](unsigned id) { joined.push_back(id); });
        net::driver()->add_client_left_callback([this](unsigned id) { left.push_back(id); });
    }
    // Callers rely on the side effect: after `server.driver()` the plain net:: accessors refer to
    // the server's tree until another one is entered.
    net::Driver& driver() const
    {
        tree.enter();
        return *net::driver();
    }

    NetTree tree;
    Target* target = nullptr;
    int connected = 0;
    // Whether the client knew the server's path ids when its welcome came.
    bool tables_before_welcome = false;
    std::vector<unsigned> joined, left;
};

struct TwoPeers : ::testing::TestWithParam<Transport> {
    std::shared_ptr<net::LoopbackNetwork> network = std::make_shared<net::LoopbackNetwork>(3);
    Peer server{"server"};
    // Pointers keep each Peer in place when the vector grows, so a reference from an earlier
    // add_client stays valid. Declared after `server`, the clients are destroyed before it.
    std::vector<std::unique_ptr<Peer>> clients;
    int port = 0;

    std::unique_ptr<net::ISocket> make_socket()
    {
        if (GetParam() == Transport::loopback)
            return std::make_unique<net::LoopbackSocket>(network);
        auto socket = std::make_unique<net::GNSSocket>();
        socket->set_bind_address("127.0.0.1");
        socket->set_timeouts(net::Timeouts{4, 200, 800});
        return socket;
    }
    void SetUp() override
    {
        // 20 ms is shorter than a round of about 33 ms, so a loopback message sent in one round is
        // due by the next advance.
        network->conditions.latency = 0.02;
        server.driver().set_socket(make_socket());
        // A path the server knows before anyone connects: it must reach clients before their welcome.
        net::context_id_table()->register_path({"server", "only"});
        // Port 0 leaves the choice to the socket, so the port is read back below. The 1 admits a
        // single client, which the surplus test depends on.
        ASSERT_TRUE(server.driver().start_server(0, 1));
        port = GetParam() == Transport::loopback
            ? dynamic_cast<net::LoopbackSocket&>(server.driver().socket()).bound_port()
            : dynamic_cast<net::GNSSocket&>(server.driver().socket()).bound_port();
    }
    // Returns before the handshake is done; the caller has to run rounds until the counters show
    // the outcome.
    Peer& add_client()
    {
        clients.push_back(std::make_unique<Peer>("client"));
        Peer& client = *clients.back();
        client.driver().set_socket(make_socket());
        // Added before start_client so that the welcome cannot be missed. It looks the path up in
        // the client's own table, where no test registers it, so a hit means the server's entry
        // arrived first.
        client.driver().add_connected_callback([&client] {
            client.tables_before_welcome = net::context_id_table()->find_path(
                net::ContextIdTable::path_id(std::vector<std::string>{"server", "only"}));
        });
        // An ASSERT would not compile here, since it returns without a value.
        EXPECT_TRUE(client.driver().start_client("127.0.0.1", port));
        return client;
    }
    // Rounds of 1/30 s on every tree until the condition holds (bounded by the deadline).
    bool run_until(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // A round comes before the first check, so a condition that is true at once still costs
        // exactly one round; the tests use this to run a fixed number of rounds. Afterwards the
        // tree entered last is current, usually a client's, so a test enters the tree it wants
        // before using net:: accessors.
        while (std::chrono::steady_clock::now() < deadline) {
            network->advance(1.0 / 30.0);
            server.tree.round(1.0f / 30.0f);
            for (auto& client : clients)
                client->tree.round(1.0f / 30.0f);
            if (condition())
                return true;
            if (GetParam() == Transport::enet)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // After a timeout the condition is asked once more, so one that also moves an item does so
        // an extra time.
        return condition();
    }
    std::vector<ValuePtr> ints(int a, int b) { return {make_value(std::int32_t{a}), make_value(std::int32_t{b})}; }
    // A mover on the server whose position replicates, and its copy on the client (current).
    std::pair<Mover*, Mover*> replicated_mover(Peer& client)
    {
        server.tree.enter();
        auto* source = server.tree.root()->push_back<Mover>();
        net::replication_system()->register_property(source, "get_position", "set_position", 0.0);
        client.tree.enter();
        auto* copy = client.tree.root()->push_back<Mover>();
        net::replication_system()->allow_replicated(copy, "set_position");
        return {source, copy};
    }
};

TEST_P(TwoPeers, HandshakeCallsBothWaysAndLeaving)
{
    Peer& client = add_client();
    ASSERT_TRUE(run_until([&] { return client.connected == 1 && server.joined.size() == 1; }));
    EXPECT_TRUE(client.tables_before_welcome);
    EXPECT_EQ(server.joined, (std::vector<unsigned>{1}));
    EXPECT_EQ(client.driver().own_client_id(), 1);
    // More rounds do not repeat the handshake.
    for (int i = 0; i < 10; ++i)
        run_until([] { return true; });
    EXPECT_EQ(client.connected, 1);
    EXPECT_EQ(server.joined.size(), 1u);

    // Client to server, then server to every client.
    client.tree.enter();
    // Target records the sender's id ahead of the arguments: 1, 1, 2 is client 1 adding 1 and 2,
    // and 0, 3, 4 below is the server adding 3 and 4.
    net::rpc_system()->call_remote(client.target, "add", 0, true, ints(1, 2));
    ASSERT_TRUE(run_until([&] { return server.target->calls.size() == 1; }));
    EXPECT_EQ(server.target->calls[0], (std::vector<int>{1, 1, 2}));
    server.tree.enter();
    net::rpc_system()->call_remote(server.target, "add", -1, false, ints(3, 4));
    ASSERT_TRUE(run_until([&] { return client.target->calls.size() == 1; }));
    EXPECT_EQ(client.target->calls[0], (std::vector<int>{0, 3, 4}));

    // Only the client's socket is stopped; the server has to notice during its own rounds.
    client.driver().socket().stop();
    ASSERT_TRUE(run_until([&] { return server.left.size() == 1; }));
    EXPECT_EQ(server.left, (std::vector<unsigned>{1}));
    EXPECT_TRUE(server.driver().peers().empty());
}

TEST_P(TwoPeers, ASurplusClientIsRefusedWhileTheServerIsFull)
{
    Peer& first = add_client();
    // The first client must hold the only place before the second one asks for it.
    ASSERT_TRUE(run_until([&] { return server.joined.size() == 1; }));
    Peer& second = add_client();
    // The refused client gets no connected callback, so its stopped socket is the sign to wait
    // for.
    ASSERT_TRUE(run_until([&] { return second.driver().socket().state() == net::SocketState::stopped; }));
    EXPECT_EQ(second.connected, 0);
    EXPECT_EQ(server.joined, (std::vector<unsigned>{1}));
    EXPECT_EQ(first.connected, 1);
}

TEST_P(TwoPeers, AReplicatedVectorReachesTheClientEveryStepWhileItChanges)
{
    Peer& client = add_client();
    ASSERT_TRUE(run_until([&] { return client.connected == 1 && server.joined.size() == 1; }));
    auto [source, copy] = replicated_mover(client);
    // While it changes: every step reaches the setter.
    int steps = 0;
    ASSERT_TRUE(run_until([&] {
        source->position.x += 1.0f;
        ++steps;
        return copy->sets >= 30;
    }));
    // Steps may outnumber setter calls by at most 10, for updates still on their way. As x grows
    // by 1 a step, the same 10 bounds the distance between the positions.
    EXPECT_LE(steps, 30 + 10);
    EXPECT_NEAR(copy->position.x, source->position.x, 10.0f);
    // Unchanged for three seconds: about one update a second.
    const int before = copy->sets;
    // 90 rounds of 1/30 s make 3 s, so about 3 updates, give or take one. These rounds also
    // deliver the last step, which was made after the final round above; hence the exact equality.
    for (int i = 0; i < 90; ++i)
        run_until([] { return true; });
    EXPECT_GE(copy->sets - before, 2);
    EXPECT_LE(copy->sets - before, 4);
    EXPECT_EQ(copy->position, source->position);
}

TEST_P(TwoPeers, InterpolatedPropertiesTakeTheirValuesAsSnapshots)
{
    Peer& client = add_client();
    ASSERT_TRUE(run_until([&] { return client.connected == 1 && server.joined.size() == 1; }));
    auto [source, copy] = replicated_mover(client);
    // Uses the setter that replication targets, so arriving values become snapshots and the
    // interpolation calls the setter instead. At 1 unit a round, a delay of 0.1 s leaves the copy
    // about 3 units behind.
    net::interpolation_system()->register_property(copy, "set_position", 0.1f);
    ASSERT_TRUE(run_until([&] {
        source->position.x += 1.0f;
        // The system is looked up in the current tree, so the client's has to be entered first.
        client.tree.enter();
        const auto* property = net::interpolation_system()->find_property(copy, "set_position");
        return property && property->interpolation.snapshots().size() >= 2 && copy->position.x > 5.0f;
    }));
    // The setter runs every round through the interpolation, behind the server by the delay.
    EXPECT_LT(copy->position.x, source->position.x);
    EXPECT_GT(copy->sets, 5);
}

INSTANTIATE_TEST_SUITE_P(Transports, TwoPeers, ::testing::Values(Transport::loopback, Transport::enet),
                         [](const auto& info) { return info.param == Transport::loopback ? "Loopback" : "Enet"; });

} // namespace
