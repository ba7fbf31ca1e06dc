// Whole sessions of the phx_net benchmark outside the program: two trees of their own, rounds
// driven here. A network that loses most inputs makes the server simulate the avatar from
// repeated inputs where the client predicted from its script: the corrections must be seen.

#include <gtest/gtest.h>

#include <string>

#include "game/phx_net/session.hpp"

namespace {

using namespace gam::phx_net;

VariantResult run(const Network& network, float seconds)
{
    Session session({6, network}, seconds);
    std::string error;
    EXPECT_TRUE(session.start(error)) << error;
    while (!session.done())
        session.round();
    return session.result();
}

TEST(PhxNetSession, AClearNetworkNeedsNoCorrection)
{
    const VariantResult r = run({Transport::loopback, 0.0f, 0.0f, 0.0f}, 4.0f);
    EXPECT_GT(r.answered, 100u);
    EXPECT_EQ(r.reconciliations, 0u);
    EXPECT_EQ(r.largest_correction_m, 0.0);
    EXPECT_LT(r.error.mean, 0.01);
    EXPECT_TRUE(r.server_finite && r.client_finite);
}

TEST(PhxNetSession, LostInputsShowAsCorrections)
{
    const VariantResult r = run({Transport::loopback, 20.0f, 5.0f, 60.0f}, 12.0f);
    EXPECT_GT(r.answered, 10u);
    EXPECT_GT(r.reconciliations, 0u);
    EXPECT_GT(r.largest_correction_m, 0.0);
    // A correction is the gap of a few steps of pushing at 4 m/s, never a jump across the arena.
    EXPECT_LT(r.largest_correction_m, 2.0);
}

TEST(PhxNetSession, OverEnetBothSidesSendAndTheClientFollows)
{
    const VariantResult r = run({Transport::enet, 0.0f, 0.0f, 0.0f}, 3.0f);
    EXPECT_GT(r.to_client_bytes_per_s, 0.0);
    EXPECT_GT(r.to_server_bytes_per_s, 0.0);
    EXPECT_GT(r.to_client_messages_per_s, 50.0);
    EXPECT_GT(r.error.count, 0u);
    EXPECT_LT(r.error.mean, 0.1);
}

} // namespace
