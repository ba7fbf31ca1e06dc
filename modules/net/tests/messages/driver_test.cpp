/*
 * Tests the driver on a recording socket, which keeps what is sent and lets a test inject packets,
 * connections and losses. send adds a message to a batch and flush turns batches into packets; on
 * the way in, next_fixed_step handles what was injected. The tests then follow a session through
 * handshake, faulty messages, kick and stop. A new client is greeted by the driver on its own, so
 * the server tests flush and clear the record before they count packets.
 */
#include <functional>
#include <string>

#include "driver_fixture.hpp"

namespace {

using namespace com::Reflection;

using namespace net::testing;
using net::SocketRole;

TEST_F(DriverTest, OneBatchMakesOnePacketOfFramedMessages)
{
    serve();
    socket->connect_client();
    // Ids are given from 1 upwards, so this second client is the peer 2 addressed below.
    socket->connect_client();
    driver.flush();
    socket->sent.clear();
    // With no message waiting, a flush sends no empty packet.
    driver.flush();
    EXPECT_TRUE(socket->sent.empty());

    const Bytes a(10, 0xA), b(20, 0xB), c(30, 0xC);
    for (const Bytes* message : {&a, &b, &c})
        driver.send(2, *message, true, false, 0);
    driver.flush();
    ASSERT_EQ(socket->sent.size(), 1u);
    const Bytes& bytes = socket->sent[0].bytes;
    // 2 bytes of message count, 3 * 4 bytes of lengths and 10 + 20 + 30 bytes of content make 74.
    ASSERT_EQ(bytes.size(), 74u);
    // The count and the lengths are little-endian: 3, 0 for the count, then 10 as the lowest byte
    // of the first length, which ends before offset 6.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 10);
    EXPECT_EQ(bytes[6], 0xA);
    EXPECT_EQ(messages_of(bytes), (std::vector<Bytes>{a, b, c}));
}

TEST_F(DriverTest, FlushOrdersByPeerThenUnreliableUnorderedFirstThenChannel)
{
    serve();
    socket->connect_client();
    socket->connect_client();
    driver.flush();
    socket->sent.clear();
    const Bytes m{1};
    // Six different combinations of peer, flags and channel, queued out of order, so that none
    // shares a batch and the order seen comes from flush.
    driver.send(2, m, false, false, 0);
    driver.send(1, m, true, true, 1);
    driver.send(1, m, true, true, 0);
    driver.send(1, m, true, false, 3);
    driver.send(1, m, false, true, 0);
    driver.send(1, m, false, false, 2);
    driver.flush();
    struct Key {
        int peer;
        bool reliable, ordered;
        int channel;
    };
    // The flags outrank the channel: for peer 1, channel 3 unordered comes before channel 0
    // ordered.
    const Key expected[] = {{1, false, false, 2}, {1, false, true, 0}, {1, true, false, 3},
                            {1, true, true, 0},   {1, true, true, 1},  {2, false, false, 0}};
    ASSERT_EQ(socket->sent.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(socket->sent[i].peer, expected[i].peer) << i;
        EXPECT_EQ(socket->sent[i].reliable, expected[i].reliable) << i;
        EXPECT_EQ(socket->sent[i].ordered, expected[i].ordered) << i;
        EXPECT_EQ(socket->sent[i].channel, expected[i].channel) << i;
    }
}

TEST_F(DriverTest, SizeTestSplitsBatchesAndAHugeMessageTravelsAloneAndIsRefused)
{
    serve();
    socket->connect_client();
    driver.flush();
    socket->sent.clear();
    // Two messages that end exactly at the limit stay together: 2 + 4 + L1 + 4 + L2 = 524288.
    const Bytes first(1000, 1), second(524288 - 10 - 1000, 2);
    // Here L1 is 1000 and L2 is 523278, and 2 + 4 + 1000 + 4 + 523278 is just the limit, which
    // still counts as fitting.
    driver.send(1, first, true, true, 0);
    driver.send(1, second, true, true, 0);
    driver.flush();
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_EQ(socket->sent[0].bytes.size(), 524288u);

    // One byte more sends the batch first.
    socket->sent.clear();
    // Together they would make 524289 bytes, so the first message leaves alone and this one opens
    // a new batch.
    const Bytes third(524288 - 10 - 1000 + 1, 3);
    driver.send(1, first, true, true, 0);
    driver.send(1, third, true, true, 0);
    driver.flush();
    EXPECT_EQ(socket->sent.size(), 2u);

    socket->sent.clear();
    // Even alone it makes 2 + 4 + 524283 = 524289 bytes, one too many for a packet, so the socket
    // refuses it.
    const Bytes huge(524283, 4), small(5, 5);
    const auto refused = driver.refused_packets();
    // A small message on either side shows that the refusal costs neither the batch sent before it
    // nor the one begun after it.
    driver.send(1, small, true, true, 0);
    driver.send(1, huge, true, true, 0);
    driver.send(1, small, true, true, 0);
    driver.flush();
    EXPECT_EQ(driver.refused_packets(), refused + 1);
    ASSERT_EQ(socket->sent.size(), 2u);
    EXPECT_EQ(messages_of(socket->sent[0].bytes), (std::vector<Bytes>{small}));
    EXPECT_EQ(messages_of(socket->sent[1].bytes), (std::vector<Bytes>{small}));
}

TEST_F(DriverTest, MoreThan65535MessagesSplitIntoSeveralPackets)
{
    serve();
    socket->connect_client();
    driver.flush();
    socket->sent.clear();
    const Bytes tiny{7};
    // The packet's count has 16 bits. 70000 messages of 1 byte need 2 + 70000 * 5 = 350002 bytes,
    // well below the size limit, so the count alone forces the split.
    for (int i = 0; i < 70000; ++i)
        driver.send(1, tiny, false, false, 0);
    driver.flush();
    ASSERT_EQ(socket->sent.size(), 2u);
    EXPECT_EQ(messages_of(socket->sent[0].bytes).size(), 65535u);
    EXPECT_EQ(messages_of(socket->sent[1].bytes).size(), 70000u - 65535u);
}

TEST_F(DriverTest, AShortPacketActsOnlyOnTheMessagesItHolds)
{
    serve();
    const unsigned id = socket->connect_client();
    driver.flush();
    // Announces three messages but holds one, a ready of length 1. What was read whole is acted on
    // before the end of the data stops the loop.
    receive(static_cast<int>(id), Bytes{0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09});
    EXPECT_EQ(joined, (std::vector<unsigned>{id}));
    EXPECT_TRUE(driver.peers().at(static_cast<int>(id)).ready);
    // A repeated ready does not join again.
    receive(static_cast<int>(id), packet({{9}, {9}}));
    EXPECT_EQ(joined.size(), 1u);
}

TEST_F(DriverTest, IgnoredMessages)
{
    serve();
    const unsigned id = socket->connect_client();
    driver.flush();
    socket->sent.clear();
    const auto dropped = driver.dropped_messages();
    // Unknown types, empty messages and a welcome on a server change nothing.
    receive(static_cast<int>(id), packet({{0}, {10}, {255, 1, 2}, {}, {8, 1, 0, 0, 0}}));
    // Ignored messages are not counted as dropped, so they do not bring a peer closer to being
    // kicked.
    EXPECT_EQ(driver.dropped_messages(), dropped);
    EXPECT_FALSE(driver.peers().at(static_cast<int>(id)).ready);
    EXPECT_TRUE(joined.empty());
    EXPECT_TRUE(socket->sent.empty());
}

TEST_F(DriverTest, ClientHandshakeRunsItsCallbacksOnce)
{
    ASSERT_TRUE(driver.start_client("127.0.0.1", 1));
    EXPECT_EQ(driver.role(), SocketRole::client);
    socket->connect_to_server();
    // A client knows the server as peer 0, and it is listed before the welcome has come.
    ASSERT_TRUE(driver.peers().contains(0));
    // A welcome from another peer is ignored.
    receive(3, packet({{8, 5, 0, 0, 0}}));
    EXPECT_EQ(connected, 0);
    receive(0, packet({{8, 5, 0, 0, 0}}));
    EXPECT_EQ(connected, 1);
    // The id is the little-endian number in the four bytes after the type byte 8.
    EXPECT_EQ(driver.own_client_id(), 5);
    EXPECT_TRUE(driver.peers().at(0).ready);
    // The ready is sent in the same fixed step that handled the welcome, without a flush by the
    // test, and nothing was sent before it.
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_EQ(messages_of(socket->sent[0].bytes), (std::vector<Bytes>{{9}}));
    EXPECT_TRUE(socket->sent[0].reliable && socket->sent[0].ordered);
    EXPECT_EQ(socket->sent[0].channel, 1);
    // Copies of the welcome change nothing once the server is ready.
    receive(0, packet({{8, 6, 0, 0, 0}, {8, 7, 0, 0, 0}}));
    EXPECT_EQ(connected, 1);
    // The first welcome decides: neither 6 nor 7 replaces the id.
    EXPECT_EQ(driver.own_client_id(), 5);
    socket->lose_server();
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(driver.peers().empty());
}

TEST_F(DriverTest, ALostConnectionBeforeTheWelcomeRunsNoDisconnectCallback)
{
    // The disconnected callback belongs to a connected one. Without a welcome the first did not
    // run, so the second must not either, though the peer is still removed.
    ASSERT_TRUE(driver.start_client("127.0.0.1", 1));
    socket->connect_to_server();
    socket->lose_server();
    EXPECT_EQ(disconnected, 0);
    EXPECT_TRUE(driver.peers().empty());
}

TEST_F(DriverTest, WithoutASocketNothingIsSent)
{
    EXPECT_EQ(driver.role(), SocketRole::none);
    EXPECT_EQ(driver.ping(0), -1.0f);
    const Bytes m{1, 2};
    // The fixture has installed its socket, but no session was started. The message is still
    // batched; flush offers it to the socket, which refuses, and the refusal is counted.
    driver.send(0, m, true, true, 1);
    driver.flush();
    EXPECT_TRUE(socket->sent.empty());
    EXPECT_EQ(driver.refused_packets(), 1u);
}

TEST_F(DriverTest, BadMessagesAreDroppedCountedAndAClientThatKeepsSendingThemIsKicked)
{
    serve();
    const unsigned id = ready_client();
    auto* target = tree.root()->push_back<Target>("target");
    // Without this permission the call would not get as far as the function that throws.
    net::rpc_system()->allow(target, "boom");
    auto* table = net::context_id_table();
    const std::uint32_t path = table->register_path({"target"});
    const std::uint32_t name = table->register_name("boom");
    Bytes rpc{1};
    net::wire::Writer writer(rpc);
    writer.u32(path);
    writer.u32(name);
    // A throwing function, a value the decoder refuses, and an id message cut short.
    Bytes bad_value{1};
    // A Writer appends to the bytes already there, so two temporaries write one after the other.
    net::wire::Writer(bad_value).u32(path);
    net::wire::Writer(bad_value).u32(table->register_name("add"));
    net::rpc_system()->allow(target, "add");
    // Stands where the first argument's type byte is expected, after a valid path and name.
    bad_value.push_back(0x13);
    // Announces two paths, gives {"a"} whole and ends one byte into the second.
    const Bytes cut{4, 0x02, 0x00, 0x01, 0x01, 'a', 0x05};
    receive(static_cast<int>(id), packet({rpc, bad_value, cut}));
    EXPECT_EQ(driver.dropped_messages(), 3u);
    EXPECT_EQ(driver.peers().at(static_cast<int>(id)).faults, 3u);
    // The entry read whole before the cut is kept; nothing is made of the zeros.
    EXPECT_TRUE(table->find_path(net::ContextIdTable::path_id(std::vector<std::string>{"a"})));
    // A second entry filled up with zeros would be an empty path, and its id would be the starting
    // value of the hash.
    EXPECT_FALSE(table->find_path(net::ContextIdTable::offset_basis));

    // Three faults are on record, so the limit is reached three messages before the end of this
    // packet. The rest is not read, and the total is fault_limit, not fault_limit + 3.
    std::vector<Bytes> many(net::Driver::fault_limit, rpc);
    receive(static_cast<int>(id), packet(many));
    // The kick runs the whole departure at once: the callback fires and the peer is removed within
    // the same step.
    EXPECT_EQ(socket->kicked, (std::vector<int>{static_cast<int>(id)}));
    EXPECT_EQ(left, (std::vector<unsigned>{id}));
    EXPECT_FALSE(driver.peers().contains(static_cast<int>(id)));
    // The kick stops the packet: the server counted up to the limit only.
    EXPECT_EQ(driver.dropped_messages(), static_cast<std::uint64_t>(net::Driver::fault_limit));
}

TEST_F(DriverTest, AClientDropsBadServerMessagesWithoutLeaving)
{
    ASSERT_TRUE(driver.start_client("127.0.0.1", 1));
    socket->connect_to_server();
    // One byte after the type is too short for the entry count. A client counts such faults but
    // does not kick the server, which would end its own session.
    std::vector<Bytes> bad(40, Bytes{4, 0x05});
    receive(0, packet(bad));
    EXPECT_EQ(driver.dropped_messages(), 40u);
    EXPECT_TRUE(driver.peers().contains(0));
    EXPECT_TRUE(socket->kicked.empty());
}

TEST_F(DriverTest, WarningsOfOnePeerAreThrottledToTheFirstFourThenEvery64th)
{
    // Comes before the capture, so that output of the handshake is not in the text counted.
    welcomed_client();
    ::testing::internal::CaptureStderr();
    receive(0, packet(std::vector<Bytes>(200, Bytes{4, 0x05})));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(driver.dropped_messages(), 200u);
    // Faults 1 to 4, then 64, 128 and 192.
    EXPECT_EQ(lines_with(log, "[net] Dropped a message of type 4 from peer 0"), 4u + 3u) << log;
    // Refused sends are a kind of their own, counted apart.
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i) {
        // Peer 9 does not exist, so the socket refuses. Flushing in the loop makes five refused
        // packets instead of one batch of five; the fifth is no longer logged.
        driver.send(9, Bytes{1}, false, false, 0);
        driver.flush();
    }
    const std::string refused = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_with(refused, "[net] The socket refused a packet"), 4u) << refused;
}

TEST_F(DriverTest, AShortPacketIsNoFault)
{
    serve();
    const unsigned id = ready_client();
    // Half a message count; the packet below holds one whole message and then two of the four
    // bytes of the next length. Packets that end early are not held against the peer, unlike
    // messages with bad content.
    receive(static_cast<int>(id), Bytes{0x01});
    receive(static_cast<int>(id), Bytes{0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x05, 0x00});
    EXPECT_EQ(driver.dropped_messages(), 0u);
    EXPECT_EQ(driver.peers().at(static_cast<int>(id)).faults, 0u);
}

TEST_F(DriverTest, StopEndsTheSessionOnceAndAStartAfterItBeginsClean)
{
    serve();
    const unsigned a = ready_client();
    const unsigned b = ready_client();
    auto* table = net::context_id_table();
    // A name of our own, to set against the one the client teaches: a stop forgets what was
    // learned from peers and keeps what was registered here.
    table->register_name("own");
    receive(static_cast<int>(a), packet(net::ContextIdTable::write_name_ids(6, {"taught"})));
    ASSERT_TRUE(table->find_name(net::ContextIdTable::name_id("taught")));
    // Left in its batch on purpose, to see that the stop discards it.
    driver.send(static_cast<int>(b), Bytes{1, 2}, false, false, 0);
    Arguments none;
    // Called through reflection here and directly below; a second stop has no peers left to
    // report.
    invoke(driver.functions(), "stop", none);
    EXPECT_EQ(left, (std::vector<unsigned>{a, b}));
    EXPECT_TRUE(driver.peers().empty());
    EXPECT_EQ(driver.role(), SocketRole::none);
    EXPECT_FALSE(table->find_name(net::ContextIdTable::name_id("taught")));
    EXPECT_TRUE(table->find_name(net::ContextIdTable::name_id("own")));
    driver.stop();
    EXPECT_EQ(left.size(), 2u);
    // Nothing queued before the stop leaves after it.
    socket->sent.clear();
    driver.flush();
    EXPECT_TRUE(socket->sent.empty());

    serve();
    const unsigned c = socket->connect_client();
    driver.flush();
    // The new client gets one message of names, since "own" outlived the stop, and one welcome.
    EXPECT_EQ(messages_to(*socket, static_cast<int>(c), 7).size(), 1u);
    EXPECT_EQ(messages_to(*socket, static_cast<int>(c), 8).size(), 1u);
    for (const auto& sent : socket->sent)
        EXPECT_EQ(sent.peer, static_cast<int>(c));

    // A client's stop runs its disconnected callbacks once.
    driver.stop();
    // The same driver that was a server now runs as a client, so the stop must also have cleared
    // its role.
    welcomed_client();
    EXPECT_EQ(connected, 1);
    driver.stop();
    driver.stop();
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(driver.peers().empty());
}

// Stopped through the driver or at its socket, a session leaves nothing for the next one: its
// peers leave once, and no batch, learned or pending id or budget charge is left over.
TEST_F(DriverTest, EitherWayOfStoppingLeavesNothingOfTheSession)
{
    struct Row {
        const char* name;
        std::function<void(net::Driver&)> stop;
    };
    // The second row stops the socket underneath, so the driver has to clean up without its own
    // stop being called.
    const Row rows[] = {{"Driver::stop", [](net::Driver& d) { d.stop(); }},
                        {"the socket's own stop", [](net::Driver& d) { d.socket().stop(); }}};
    auto* table = net::context_id_table();
    const std::string address = "198.51.100.4";
    // Makes the names "s0", "s1" and so on. Advancing first_name after use keeps the sessions'
    // names apart, so finding one later proves that it was taught in that session.
    const auto names = [](std::size_t first, std::size_t count) {
        std::vector<std::string> made;
        for (std::size_t i = first; i < first + count; ++i)
            made.push_back("s" + std::to_string(i));
        return made;
    };
    std::size_t first_name = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The stop that ends the previous row has reported its last client here.
        left.clear();
        serve();
        const unsigned a = ready_client();
        const unsigned b = ready_client();
        // The clients share one address with the client of the next session, so a charge kept
        // under the address would show up there as a budget already spent.
        socket->addresses[static_cast<int>(a)] = address;
        socket->addresses[static_cast<int>(b)] = address;
        // a spends its whole budget, b has a message waiting, and an own id is not sent yet.
        const auto spent = names(first_name, net::ContextIdTable::client_id_entries);
        first_name += spent.size();
        receive(static_cast<int>(a), packet(net::ContextIdTable::write_name_ids(6, spent)));
        // The last name is in the table, so the budget covers the full client_id_entries.
        ASSERT_TRUE(table->find_name(net::ContextIdTable::name_id(spent.back())));
        // The row's name makes it a new id in both rounds; ids registered here outlive a stop, so
        // a repeated one might not count as pending.
        table->register_name(std::string("pending ") + row.name);
        ASSERT_TRUE(table->has_pending_ids());
        driver.send(static_cast<int>(b), Bytes{1, 2}, false, false, 0);
        // Read before the stop. If b's waiting message survived, a later flush would either raise
        // this number or send a packet to a peer other than c.
        const std::uint64_t refused = driver.refused_packets();

        row.stop(driver);
        EXPECT_EQ(left, (std::vector<unsigned>{a, b}));
        EXPECT_TRUE(driver.peers().empty());
        EXPECT_EQ(driver.role(), SocketRole::none);
        EXPECT_FALSE(table->has_pending_ids());
        EXPECT_FALSE(table->find_name(net::ContextIdTable::name_id(spent.front())));
        // Neither the spent budget nor a note of the address may remain, or c would start with
        // less than a whole budget.
        EXPECT_EQ(table->charged_connections(), 0u);
        EXPECT_EQ(table->carried_identities(), 0u);

        // The next session: a client from the same address has a whole budget, and only it is
        // sent to.
        serve();
        const unsigned c = ready_client();
        socket->addresses[static_cast<int>(c)] = address;
        const auto fresh = names(first_name, 10);
        first_name += fresh.size();
        receive(static_cast<int>(c), packet(net::ContextIdTable::write_name_ids(6, fresh)));
        for (const auto& name : fresh)
            EXPECT_TRUE(table->find_name(net::ContextIdTable::name_id(name))) << name;
        // Gives the flush something to send, so that the check of the receivers below does not
        // pass on an empty record.
        driver.send(static_cast<int>(c), Bytes{1, 3}, false, false, 0);
        driver.flush();
        EXPECT_EQ(driver.refused_packets(), refused);
        ASSERT_FALSE(socket->sent.empty());
        for (const auto& sent : socket->sent)
            EXPECT_EQ(sent.peer, static_cast<int>(c));
        EXPECT_EQ(driver.peers().size(), 1u);
        driver.stop();
    }
}

} // namespace
