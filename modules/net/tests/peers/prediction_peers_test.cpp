// A server and a client tree over the loopback network at 50 +- 10 ms one way and 5 % loss:
// the client moves its predicted walker at once, a push the server alone gives the walker
// reaches the client as a correction with its later inputs replayed, and both end in one place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "../net_tree.hpp"
#include "../walker.hpp"
#include "net/socket/loopback.hpp"
#include "net/systems/prediction_system.hpp"

namespace {

using namespace net::testing;

constexpr float round_seconds = 1.0f / 30.0f;

// The parameter seeds the network's draws of delay and loss.
struct PredictedPeers : ::testing::TestWithParam<std::uint64_t> {
    std::shared_ptr<net::LoopbackNetwork> network = std::make_shared<net::LoopbackNetwork>(GetParam());
    NetTree server{"server"};
    NetTree client{"client"};
    Walker* server_walker = nullptr;
    Walker* client_walker = nullptr;

    void SetUp() override
    {
        network->conditions.latency = 0.05;
        network->conditions.jitter = 0.01;
        network->conditions.loss = 0.05;
        server.enter();
        net::driver()->set_socket(std::make_unique<net::LoopbackSocket>(network));
        ASSERT_TRUE(net::driver()->start_server(0, 1));
        const int port = dynamic_cast<net::LoopbackSocket&>(net::driver()->socket()).bound_port();
        client.enter();
        net::driver()->set_socket(std::make_unique<net::LoopbackSocket>(network));
        ASSERT_TRUE(net::driver()->start_client("127.0.0.1", port));
        for (int i = 0; i < 30 && net::driver()->own_client_id() < 0; ++i)
            run(1);
        client.enter();
        ASSERT_EQ(net::driver()->own_client_id(), 1);

        server.enter();
        server_walker = server.root()->push_back<Walker>();
        server_walker->owner_id = 1;
        net::prediction_system()->register_object(server_walker, 0.01f);
        client.enter();
        client_walker = client.root()->push_back<Walker>();
        client_walker->command = glm::vec3(1, 0, 0);
        net::prediction_system()->register_object(client_walker, 0.01f);
    }
    void run(int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            network->advance(round_seconds);
            server.round(round_seconds);
            client.round(round_seconds);
        }
    }
    int gathered() const
    {
        return static_cast<int>(std::count(client_walker->calls.begin(), client_walker->calls.end(), "gather_input"));
    }
};

TEST_P(PredictedPeers, TheClientMovesAtOnceAndEndsWhereTheServerPutsIt)
{
    // Nothing is predicted before the server's first tick; the first prediction moves the walker
    // before the server has seen any input.
    int rounds = 0;
    while (client_walker->position.x == 0.0f && rounds++ < 90)
        run(1);
    ASSERT_GT(client_walker->position.x, 0.0f);
    EXPECT_EQ(server_walker->simulations, 0);

    run(30);
    EXPECT_GT(server_walker->simulations, 20);
    EXPECT_GT(server_walker->position.x, 20.0f);
    // Lost inputs were made up by their copies or the repeated last input: no correction yet.
    EXPECT_EQ(client_walker->simulations, gathered());

    // A push only the server knows of.
    server_walker->position.y += 5.0f;
    const auto corrected = [&] {
        return std::any_of(client_walker->set_states.begin(), client_walker->set_states.end(),
                           [](const glm::vec3& p) { return p.y == 5.0f; });
    };
    rounds = 0;
    while (!corrected() && rounds++ < 30)
        run(1);
    ASSERT_TRUE(corrected());
    // The correction replayed the inputs predicted after the corrected tick.
    EXPECT_GT(client_walker->simulations, gathered());
    run(5);
    EXPECT_FLOAT_EQ(client_walker->position.y, 5.0f);

    // Once the client stops, both rest at one place.
    client_walker->command = glm::vec3(0.0f);
    run(60);
    EXPECT_NEAR(client_walker->position.x, server_walker->position.x, 1e-4f);
    EXPECT_NEAR(client_walker->position.y, server_walker->position.y, 1e-4f);
    EXPECT_NEAR(client_walker->position.z, server_walker->position.z, 1e-4f);
    EXPECT_GT(network->dropped(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PredictedPeers, ::testing::Values(7u, 11u, 23u, 42u));

} // namespace
