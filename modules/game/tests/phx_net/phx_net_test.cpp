// The phx_net benchmark's parts that stand alone: the network option, the server's pose
// history, the figures' spread and the avatar's motion.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/phx_net/avatar.hpp"
#include "game/phx_net/pose_history.hpp"
#include "game/phx_net/variants.hpp"

namespace {

using namespace gam::phx_net;

// Feeds literal inputs to the option parser, the variant table, the pose history, the statistics
// and the avatar step, and compares the results with figures worked out by hand. The tests start
// no session and share no objects, so they can run in any order. The parser's cases sit in a table
// of text and expected result, and one loop checks value and error message together. Many
// comparisons of floats are exact, so new inputs should be as easy to represent as 0.5 or 12.5.
struct NetworkCase {
    const char* text;
    std::optional<Network> expected; // null: refused
};

TEST(PhxNetOption, ReadsEnetAndTheLoopbackFormAndRefusesTheRest)
{
    const NetworkCase cases[] = {
        {"enet", Network{Transport::enet, 0, 0, 0}},
        {"loopback:0:0:0", Network{Transport::loopback, 0, 0, 0}},
        {"loopback:150:30:10", Network{Transport::loopback, 150, 30, 10}},
        {"loopback:12.5:2.5:0.5", Network{Transport::loopback, 12.5f, 2.5f, 0.5f}},
        {"loopback:50:10", std::nullopt},
        {"loopback:50:10:5:1", std::nullopt},
        {"loopback:50::5", std::nullopt},
        {"loopback:50:10:5x", std::nullopt},
        {"loopback:-1:0:0", std::nullopt},
        {"loopback:10:20:0", std::nullopt}, // jitter above latency: a negative delay
        {"loopback:10:0:101", std::nullopt},
        {"loopback:nan:0:0", std::nullopt},
        {"udp", std::nullopt},
        {"", std::nullopt},
    };
    for (const NetworkCase& c : cases) {
        // Made anew for each row, so the message of a refused row cannot reach the next one.
        std::string error;
        const std::optional<Network> network = parse_network(c.text, error);
        EXPECT_EQ(network, c.expected) << c.text;
        // Value and message go together: a refusal must say why, and an accepted text must leave
        // the message empty.
        EXPECT_EQ(error.empty(), c.expected.has_value()) << c.text << ": " << error;
    }
}

TEST(PhxNetOption, TheTableHasBothPilesOnEveryNetwork)
{
    const auto table = all_variants_table();
    // Stops the test here on a shorter table, since the indexes up to 7 would read past its end.
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table[0].boxes(), 216);
    EXPECT_EQ(table[1].boxes(), 1000);
    EXPECT_EQ(describe(table[0].network), "enet 127.0.0.1");
    EXPECT_EQ(describe(table[4].network), "loopback 50/10/5");
    EXPECT_EQ(describe(table[7].network), "loopback 150/30/10");
    // A network of the command line that the table lacks still gets both piles.
    const auto chosen = variants_on({Transport::loopback, 20, 5, 1});
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1].boxes(), 1000);
    EXPECT_EQ(describe(chosen[0].network), "loopback 20/5/1");
}

TEST(PhxNetHistory, GivesThePoseBetweenStampsAndNothingOutsideThem)
{
    PoseHistory history;
    // Object 0 moves 2 along x in one second, so at 1.5 it is halfway, at x = 1; object 1 stands
    // still.
    history.record(1.0, {glm::vec3(0.0f), glm::vec3(10.0f)});
    history.record(2.0, {glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(10.0f)});
    EXPECT_EQ(history.at(1.5, 0), glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(history.at(2.0, 0), glm::vec3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(history.at(1.0, 1), glm::vec3(10.0f));
    // The stamps themselves count as inside; just before the first or after the last there is no
    // extrapolated pose.
    EXPECT_EQ(history.at(0.99, 0), std::nullopt);
    EXPECT_EQ(history.at(2.01, 0), std::nullopt);
    EXPECT_EQ(history.at(1.5, 2), std::nullopt);
    // With these, kept + 2 poses were recorded, so the first two drop out and 1.5 lies before the
    // oldest stamp, 3.0.
    for (int i = 0; i < int(PoseHistory::kept); ++i)
        history.record(3.0 + i, {glm::vec3(0.0f), glm::vec3(0.0f)});
    EXPECT_EQ(history.size(), PoseHistory::kept);
    EXPECT_EQ(history.at(1.5, 0), std::nullopt);
}

TEST(PhxNetHistory, SpreadTakesTheNearestRankForThe95thPercentile)
{
    std::vector<float> figures;
    for (int i = 1; i <= 100; ++i)
        figures.push_back(float(i));
    // The mean is 5050 / 100 = 50.5. The nearest rank is the 95th smallest, exactly 95, where
    // interpolation would give a fraction above it.
    const Spread spread = spread_of(figures);
    EXPECT_DOUBLE_EQ(spread.mean, 50.5);
    EXPECT_DOUBLE_EQ(spread.p95, 95.0);
    EXPECT_DOUBLE_EQ(spread.max, 100.0);
    EXPECT_EQ(spread.count, 100u);
    EXPECT_EQ(spread_of({}).count, 0u);
    // The input is unsorted on purpose: the middle element is 1, the median is 2.
    EXPECT_DOUBLE_EQ(median_figure({3.0f, 1.0f, 2.0f}), 2.0);
}

TEST(PhxNetAvatar, TheScriptPushesTurnsAndJumpsAndTheBoxLandsAgain)
{
    AvatarState state{glm::vec3(0.0f, avatar_half_extent, 0.0f), 0.0f, 0.0f};
    float highest = 0.0f;
    // 360 steps of 1/60 s are six seconds. The peak is taken in every step because the box is down
    // again at the end.
    for (std::uint32_t step = 0; step < 360; ++step) {
        advance(state, scripted_input(step), 1.0f / 60.0f);
        highest = std::max(highest, state.position.y);
    }
    // Two seconds of pushing along +x at 4 m/s, then the turns bend the path off the axis.
    EXPECT_GT(state.position.x, 8.0f);
    EXPECT_NE(state.position.z, 0.0f);
    EXPECT_GT(highest, avatar_half_extent + 0.5f);
    EXPECT_FLOAT_EQ(state.position.y, avatar_half_extent);
    EXPECT_EQ(state.vertical_speed, 0.0f);
    // The same steps give the same state: the server and the client agree without a network.
    AvatarState again{glm::vec3(0.0f, avatar_half_extent, 0.0f), 0.0f, 0.0f};
    for (std::uint32_t step = 0; step < 360; ++step)
        advance(again, scripted_input(step), 1.0f / 60.0f);
    EXPECT_EQ(again.position, state.position);
}

} // namespace
