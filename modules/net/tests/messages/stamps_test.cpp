// Hostile server time stamps on a client, through the receive path into interpolation and dead
// reckoning. Each row is a stream of one value a round, sane but for a stretch of hostile
// stamps: memory stays bounded, what a refused stamp carried is never shown, a line reports it
// (rate-limited), and once sane stamps come again the shown value follows them within one
// interpolation delay.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "driver_fixture.hpp"
#include "net/interpolation/interpolation.hpp"
#include "net/serialized_value.hpp"
#include "net/systems/dead_reckoning_system.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net/systems/replication_system.hpp"

namespace {

using namespace net::testing;
using namespace com::Reflection;

constexpr double round_seconds = 1.0 / 30.0;
constexpr float delay = 0.1f;
// The server's clock at the first round, and the value its item has at round k (it moves one
// unit a second).
constexpr double server_start = 1000.0;
double value_at(int round) { return round * round_seconds; }
double sane_stamp(int round) { return server_start + value_at(round); }
// What a hostile stamp carries.
constexpr float marker = 1e6f;
constexpr double hour = 3600.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

struct Shown : com::File {
    explicit Shown(std::string name) : com::File(std::move(name)) {}
    void register_functions() override
    {
        com::File::register_functions();
        register_function(bind("set_x", [this](float value) { x = value; }));
    }
    com::ContextItem* clone() override { return nullptr; }
    float x = 0.0f;
};

void drift(const ValuePtr& out, const ValuePtr& from, float dt)
{
    slot_value<ValueFLOAT>({out}, 0) = slot_value<ValueFLOAT>({from}, 0) + dt;
}

// One round's replication message: the same stamp and value for both items.
Bytes values_message(double stamp, float value)
{
    Bytes message{2};
    net::wire::Writer writer(message);
    writer.f64(stamp);
    writer.u16(2);
    for (const char* item : {"interpolated", "reckoned"}) {
        writer.u32(net::ContextIdTable::path_id(std::vector<std::string>{item}));
        writer.u8(1);
        writer.u32(net::ContextIdTable::name_id("set_x"));
        net::serialize_value(writer, make_value(value));
    }
    return message;
}

struct StampsTest : DriverTest {
    Shown* interpolated = nullptr;
    Shown* reckoned = nullptr;

    // A welcomed client showing the two items, one interpolated, one dead-reckoned.
    void show_both()
    {
        welcomed_client();
        interpolated = tree.root()->push_back<Shown>("interpolated");
        reckoned = tree.root()->push_back<Shown>("reckoned");
        auto* replication = net::replication_system();
        replication->allow_replicated(interpolated, "set_x");
        replication->allow_replicated(reckoned, "set_x");
        net::interpolation_system()->register_property(interpolated, "set_x", delay);
        net::dead_reckoning_system()->register_property(reckoned, "set_x", drift, 0.0f, true);
        receive(0,
                packet({net::ContextIdTable::write_path_ids(5, {{"interpolated"}, {"reckoned"}}).at(0),
                        net::ContextIdTable::write_name_ids(7, {"set_x"}).at(0)}));
    }
    void forget_both()
    {
        driver.stop();
        tree.root()->erase(interpolated);
        tree.root()->erase(reckoned);
    }
    // One client round in which the server's message arrives.
    void round_with(double stamp, float value)
    {
        socket->inject(0, packet({values_message(stamp, value)}));
        tree.round(static_cast<float>(round_seconds));
    }
    const net::Interpolation& interpolation()
    {
        return net::interpolation_system()->find_property(interpolated, "set_x")->interpolation;
    }
    const net::DeadReckoning& reckoning()
    {
        return net::dead_reckoning_system()->find_property(reckoned, "set_x")->dead_reckoning;
    }
};

TEST_F(StampsTest, HostileStampsNeitherFreezeNorFloodPlayback)
{
    constexpr int hostile_from = 30;
    constexpr int rounds = 150;
    // The round by which a stream is followed again: one delay (and two rounds for the blend to
    // reach it) after sane stamps are back.
    const int delay_rounds = static_cast<int>(std::ceil(delay / round_seconds));
    struct Row {
        const char* name;
        // Rounds from hostile_from with hostile stamps; past the end the stream keeps them.
        int hostile_rounds;
        std::function<double(int round)> stamp;
        // Whether the hostile stamps carry the marker (a frozen clock carries true values).
        bool marked;
        // The lines expected: a refusal, a new clock.
        bool refused, new_clock;
    };
    const auto once = [](double stamp) { return [stamp](int) { return stamp; }; };
    const std::vector<Row> rows{
        {"NaN", 1, once(nan), true, true, false},
        {"+inf", 1, once(inf), true, true, false},
        {"-inf", 1, once(-inf), true, true, false},
        {"1e300", 1, once(1e300), true, true, false},
        {"-1e300", 1, once(-1e300), true, true, false},
        {"a jump back of an hour", 1, [](int k) { return sane_stamp(k) - hour; }, true, true, false},
        {"a jump ahead of an hour", 1, [](int k) { return sane_stamp(k) + hour; }, true, true, false},
        {"a repeated stamp", 1, [](int k) { return sane_stamp(k - 1); }, true, false, false},
        {"NaN for a second", 30, once(nan), true, true, false},
        {"1e300 for a second", 30, once(1e300), true, true, false},
        {"a clock frozen for a second", 30, once(sane_stamp(hostile_from - 1)), false, false, false},
        {"a clock gone back an hour for good", rounds, [](int k) { return sane_stamp(k) - hour; }, false, true, true},
        {"a clock gone ahead an hour for good", rounds, [](int k) { return sane_stamp(k) + hour; }, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show_both();
        const int hostile_to = std::min(hostile_from + row.hostile_rounds, rounds);
        const int followed_from = (hostile_to == rounds ? hostile_from : hostile_to) + delay_rounds + 2;
        std::size_t most_snapshots = 0;
        int interpolated_off = 0, reckoned_off = 0, marker_shown = 0;
        ::testing::internal::CaptureStderr();
        for (int k = 0; k < rounds; ++k) {
            const bool hostile = k >= hostile_from && k < hostile_to;
            const double stamp = hostile ? row.stamp(k) : sane_stamp(k);
            const float value = static_cast<float>(hostile && row.marked ? marker : value_at(k));
            round_with(stamp, value);
            most_snapshots = std::max(most_snapshots, interpolation().snapshots().size());
            // A repeated stamp replaces the base of dead reckoning by design (for that round).
            const bool repeat_taken = hostile && std::string(row.name) == "a repeated stamp";
            marker_shown += interpolated->x == marker || (reckoned->x == marker && !repeat_taken);
            EXPECT_TRUE(std::isfinite(reckoning().last_time()) && std::abs(reckoning().last_time()) < 1e9);
            if (k < followed_from)
                continue;
            // The render clock within one delay of its target; the course one round on.
            interpolated_off += std::abs(interpolated->x - (value_at(k) - delay)) > delay + round_seconds;
            reckoned_off += std::abs(reckoned->x - (value_at(k) + round_seconds)) > 1e-3;
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_LE(most_snapshots, 8u);
        EXPECT_EQ(marker_shown, 0);
        EXPECT_EQ(interpolated_off, 0);
        EXPECT_EQ(reckoned_off, 0);
        // Two refusals a round (one per item) at most, the first four and every 64th logged.
        const std::size_t refusals = lines_with(log, "its time stamp");
        if (row.refused)
            EXPECT_GE(refusals, 1u) << log;
        else
            EXPECT_EQ(refusals, 0u) << log;
        EXPECT_LE(refusals + lines_with(log, "follows a new clock"), 4u + 2u * row.hostile_rounds / 64u + 1u) << log;
        EXPECT_EQ(lines_with(log, "follows a new clock") > 0, row.new_clock) << log;
        forget_both();
    }
}

TEST_F(StampsTest, AFloodOfValuesIsBoundedByCountAndPlaybackGoesOn)
{
    show_both();
    // A thousand sane stamps in each of ten rounds, all within the delay.
    for (int k = 0; k < 10; ++k) {
        std::vector<Bytes> messages;
        for (int i = 0; i < 1000; ++i)
            messages.push_back(values_message(sane_stamp(k) + i * 1e-6, static_cast<float>(value_at(k))));
        socket->inject(0, packet(messages));
        tree.round(static_cast<float>(round_seconds));
        EXPECT_LE(interpolation().snapshots().size(), net::Interpolation::max_snapshots);
    }
    for (int k = 10; k < 40; ++k)
        round_with(sane_stamp(k), static_cast<float>(value_at(k)));
    EXPECT_LE(interpolation().snapshots().size(), 8u);
    EXPECT_NEAR(interpolated->x, value_at(39) - delay, delay + round_seconds);
    EXPECT_NEAR(reckoned->x, value_at(39) + round_seconds, 1e-3);
    forget_both();
}

} // namespace
