/*
 * Exercises remote calls from both ends: the bytes a call becomes, how the driver sends them, and
 * which received calls reach the target. The fixture puts a target item in the driver test's tree
 * and builds messages with the same rpc system that later receives them, so one tree plays both
 * sides. Received calls pass through the driver's packet path, and the target's list of calls,
 * each entry holding the sender and then the arguments, shows what ran. Tests that receive first
 * call serve or welcomed_client.
 */
#include "driver_fixture.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace net::testing;
using namespace com::Reflection;

struct RpcTest : DriverTest {
    // Both references bind after the DriverTest base is built but before SetUp runs, so the
    // systems must already exist by then.
    net::RPCSystem& rpc = *net::rpc_system();
    net::ContextIdTable& table = *net::context_id_table();
    Target* target = nullptr;

    void SetUp() override
    {
        DriverTest::SetUp();
        target = tree.root()->push_back<Target>("target", true);
    }
    // Only the first length bytes of the packet's buffer belong to the message, so just those are
    // copied. A call that cannot be made comes back as an empty Bytes.
    Bytes call(const char* function, std::vector<ValuePtr> arguments)
    {
        const auto packet = rpc.create_rpc_packet(target, function, arguments);
        return Bytes(packet.bytes.begin(), packet.bytes.begin() + static_cast<std::ptrdiff_t>(packet.length));
    }
    std::vector<ValuePtr> ints(int a, int b) { return {make_value(std::int32_t{a}), make_value(std::int32_t{b})}; }
};

TEST_F(RpcTest, ACallOfTwoIntsIsNineteenBytes)
{
    // One tag byte, two ids of 4 bytes, and two arguments of 1 type byte and 4 value bytes each: 1
    // + 4 + 4 + 2 * 5 = 19.
    const Bytes bytes = call("add", ints(3, 4));
    ASSERT_EQ(bytes.size(), 19u);
    Bytes expected{1};
    net::wire::Writer writer(expected);
    writer.u32(net::ContextIdTable::path_id(std::vector<std::string>{"target"}));
    writer.u32(net::ContextIdTable::name_id("add"));
    for (int v : {3, 4}) {
        writer.u8(2);
        writer.i32(v);
    }
    EXPECT_EQ(bytes, expected);
    // Calls that do not fit the function make nothing.
    EXPECT_TRUE(call("add", {make_value(std::int32_t{3})}).empty());
    // The count is right here but the second argument is a float where an int is needed; a null
    // argument further down is turned away in the same quiet manner.
    EXPECT_TRUE(call("add", {make_value(std::int32_t{3}), make_value(1.0f)}).empty());
    EXPECT_TRUE(call("missing", {}).empty());
    EXPECT_TRUE(call("add", {make_value(std::int32_t{3}), nullptr}).empty());
    // The ids were registered all the same.
    EXPECT_TRUE(table.find_name(net::ContextIdTable::name_id("missing")));
    // A null target is reported by an exception, unlike a misfit call, which just yields an empty
    // packet.
    try {
        rpc.create_rpc_packet(nullptr, "add", {});
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[RPCSystem] Cannot create RPC packet");
    }
}

TEST_F(RpcTest, TheFirstCallGoesReliableAfterItsIdsAndLaterOnesAsAsked)
{
    serve();
    ready_client();
    Arguments arguments{make_item_value(target), make_value(std::string("add")), make_value(std::int32_t{1}),
                        make_value(std::int32_t{0}), make_value(ints(1, 2))};
    invoke(rpc.functions(), "call_remote", arguments);
    driver.flush();
    // One packet carries the id messages (tags 4 and 6) ahead of the call (tag 1). The receiver
    // needs the ids to resolve the call, so the whole packet goes reliable and ordered although
    // the call asked for neither.
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_TRUE(socket->sent[0].reliable && socket->sent[0].ordered);
    EXPECT_EQ(socket->sent[0].channel, 1);
    std::vector<int> tags;
    for (const auto& message : messages_of(socket->sent[0].bytes))
        tags.push_back(message[0]);
    EXPECT_EQ(tags, (std::vector<int>{4, 6, 1}));

    // Clearing the record makes sent[0] the next packet. The ids are already out, so the same
    // arguments now travel unreliable on channel 0.
    socket->sent.clear();
    invoke(rpc.functions(), "call_remote", arguments);
    driver.flush();
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_FALSE(socket->sent[0].reliable || socket->sent[0].ordered);
    EXPECT_EQ(socket->sent[0].channel, 0);

    // A reliable flag of 2 counts as 1.
    socket->sent.clear();
    arguments[3] = make_value(std::int32_t{2});
    invoke(rpc.functions(), "call_remote", arguments);
    driver.flush();
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_TRUE(socket->sent[0].reliable);
    EXPECT_FALSE(socket->sent[0].ordered);
}

TEST_F(RpcTest, ReceivedCallsNeedTheAllowListAndTheOwner)
{
    serve();
    const unsigned a = ready_client();
    const unsigned b = ready_client();
    const Bytes bytes = call("add", ints(5, 6));
    target->owner_id = a;

    // Denied by default, for any sender.
    receive(static_cast<int>(a), packet({bytes}));
    EXPECT_TRUE(target->calls.empty());
    EXPECT_EQ(rpc.refused_calls(), 1u);

    rpc.allow(target, "add");
    // The function is allowed now, but b is not the owner, so the owner check alone stops this
    // call.
    receive(static_cast<int>(b), packet({bytes}));
    EXPECT_TRUE(target->calls.empty());
    receive(static_cast<int>(a), packet({bytes}));
    ASSERT_EQ(target->calls.size(), 1u);
    EXPECT_EQ(target->calls[0], (std::vector<int>{static_cast<int>(a), 5, 6}));

    // A value of another type, and unknown ids, are dropped.
    Bytes wrong = call("add", ints(5, 6));
    // Bytes 0 to 8 hold the tag and the two ids, so byte 9 is the type of the first argument;
    // changing it from 2 to 4 makes it mismatch the int parameter.
    wrong[9] = 4;
    receive(static_cast<int>(a), packet({wrong, {1, 9, 9, 9, 9, 8, 8, 8, 8}}));
    EXPECT_EQ(target->calls.size(), 1u);

    rpc.disallow(target, "add");
    receive(static_cast<int>(a), packet({bytes}));
    EXPECT_EQ(target->calls.size(), 1u);
}

TEST_F(RpcTest, TheServerPassesTheOwnerCheck)
{
    welcomed_client();
    // The sender below is 0, the server, which differs from owner 7 and still gets through. The
    // allow list entry is set so that only the owner check is in question.
    target->owner_id = 7;
    rpc.allow(target, "add");
    receive(0, packet({call("add", ints(1, 1))}));
    ASSERT_EQ(target->calls.size(), 1u);
    EXPECT_EQ(target->calls[0][0], 0);
}

TEST_F(RpcTest, AnItemWithoutOwnerTakesAllowedCallsFromAnySender)
{
    serve();
    const unsigned a = ready_client();
    auto* free_item = tree.root()->push_back<Target>("free");
    rpc.allow(free_item, "add");
    const auto packet_bytes = rpc.create_rpc_packet(free_item, "add", ints(2, 3));
    // The literal 19 is the length of a call with two ints, as worked out in the first test.
    receive(static_cast<int>(a), packet({Bytes(packet_bytes.bytes.begin(), packet_bytes.bytes.begin() + 19)}));
    ASSERT_EQ(free_item->calls.size(), 1u);
    EXPECT_EQ(free_item->calls[0], (std::vector<int>{static_cast<int>(a), 2, 3}));
}

TEST_F(RpcTest, TheAllowListsOwnFunctionsCanNeverBeAllowed)
{
    EXPECT_THROW(rpc.allow(&rpc, "allow_remote_call"), assumption_failure);
    EXPECT_THROW(rpc.allow(&rpc, "call_remote"), assumption_failure);
    EXPECT_FALSE(rpc.is_allowed(&rpc, "allow_remote_call"));
    Arguments arguments{make_item_value(target), make_value(std::string("add"))};
    // Invoked locally through the function table, the same function does grant access, and only
    // for the named pair: "add" opens while "boom" stays closed.
    invoke(rpc.functions(), "allow_remote_call", arguments);
    EXPECT_TRUE(rpc.is_allowed(target, "add"));
    EXPECT_FALSE(rpc.is_allowed(target, "boom"));
}

TEST_F(RpcTest, CallsBeforeTheReadyAreDroppedAndAFloodOfRefusedCallsIsKicked)
{
    serve();
    rpc.allow(target, "add");
    // Connecting alone does not make the client ready, so the first call is dropped even though
    // the function is allowed and the sender owns the target.
    const unsigned early = socket->connect_client();
    target->owner_id = early;
    driver.flush();
    receive(static_cast<int>(early), packet({call("add", ints(1, 2))}));
    EXPECT_TRUE(target->calls.empty());
    // Messages in a packet are handled in order: the 9 makes the client ready, and the call right
    // behind it already runs.
    receive(static_cast<int>(early), packet({{9}, call("add", ints(1, 2))}));
    EXPECT_EQ(target->calls.size(), 1u);

    // Refused calls within the bound of a second are no fault; past it each one is.
    rpc.disallow(target, "add");
    std::vector<Bytes> refused(net::Driver::refusals_per_second, call("add", ints(1, 2)));
    receive(static_cast<int>(early), packet(refused));
    EXPECT_EQ(driver.peers().at(static_cast<int>(early)).faults, 0u);
    // The allowance was used up by the previous packet and no round has passed since, so each of
    // these calls adds a fault. The last one reaches fault_limit, and the client is kicked exactly
    // once and leaves the peers.
    std::vector<Bytes> flood(net::Driver::fault_limit, call("add", ints(1, 2)));
    receive(static_cast<int>(early), packet(flood));
    EXPECT_EQ(socket->kicked, (std::vector<int>{static_cast<int>(early)}));
    EXPECT_FALSE(driver.peers().contains(static_cast<int>(early)));
}

} // namespace
