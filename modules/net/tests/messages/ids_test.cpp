/*
 * Checks how paths and names become 32-bit ids, how a driver shares the texts behind those ids
 * with its peers, and how much one peer may add to the shared table. The tests drive a server or
 * client over a recording socket: bytes are put in with receive or inject, a fixed step or a flush
 * moves them through the driver, and the outcome is read from the table or from socket->sent.
 * Texts registered by this peer are queued and announced; texts learned from a peer are counted
 * against a budget and go when nobody connected taught them. Because the table is shared state,
 * most counts are taken as a difference from a size read first. Leaving a client takes two actions
 * here, the disconnect on the socket and then a step in which the driver sees it.
 */
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "driver_fixture.hpp"

namespace {

using namespace net::testing;
using net::ContextIdTable;
using net::ItemPath;

// Two different names with one id, found by search (the birthday bound makes it quick).
std::pair<std::string, std::string> colliding_names()
{
    // Keeps the first name seen for each id. The loop has no upper bound: the names differ in
    // their number, so a repeated 32-bit id is a true collision, and one is likely after some
    // 77,000 names.
    std::unordered_map<std::uint32_t, std::string> seen;
    for (int i = 0;; ++i) {
        std::string name = "n" + std::to_string(i);
        // try_emplace leaves an existing entry alone, so on a repeat the entry still holds the
        // earlier name and the pair comes out in the order found.
        auto [entry, inserted] = seen.try_emplace(ContextIdTable::name_id(name), name);
        if (!inserted)
            return {entry->second, name};
    }
}

struct IdsTest : DriverTest {
    ContextIdTable& table = *net::context_id_table();

    // A client from `address` that has finished its handshake; the greeting is cleared.
    unsigned ready_client_from(const std::string& address)
    {
        // The address is set right after connecting and before the flush, so it is in place when
        // the driver first handles this client. Setting it later would leave open which address
        // the client's budget is kept under.
        const unsigned id = socket->connect_client();
        socket->addresses[static_cast<int>(id)] = address;
        driver.flush();
        socket->inject(static_cast<int>(id), packet({{9}}));
        driver.next_fixed_step();
        socket->sent.clear();
        return id;
    }
};

// Hashing a path piece by piece, with a slash between the pieces, must give the id of the joined
// text. Empty input leaves the FNV-1a start value 2166136261 untouched, so an empty path and an
// empty name share an id. The last two values are the published hashes of "a" and "foobar", which
// pins the byte order and the multiply.
TEST_F(IdsTest, IdsAreFnv1aOverTheJoinedTextWithoutBuildingIt)
{
    EXPECT_EQ(ContextIdTable::path_id(ItemPath{"net", "driver"}), ContextIdTable::name_id("net/driver"));
    EXPECT_EQ(ContextIdTable::path_id(ItemPath{}), 2166136261u);
    EXPECT_EQ(ContextIdTable::name_id(""), 2166136261u);
    EXPECT_EQ(ContextIdTable::name_id("a"), 0xE40C292Cu);
    EXPECT_EQ(ContextIdTable::name_id("foobar"), 0xBF9CF968u);
}

// A text passes through two stages. Registering makes it pending and new; broadcast_new_ids turns
// the pending ones into messages and returns true only if there were some; the flush sends them
// and ends their being new. Between the last two calls nothing is pending, yet both ids still
// count as new.
TEST_F(IdsTest, RegistrationQueuesOnceAndFlushClearsTheNewSets)
{
    serve();
    socket->connect_client();
    driver.flush();
    socket->sent.clear();
    EXPECT_FALSE(table.broadcast_new_ids());
    const auto id = table.register_path({"game", "player"});
    // Registering the same path again returns its id and queues nothing more, which the single
    // entry in the first message confirms.
    EXPECT_EQ(table.register_path({"game", "player"}), id);
    const auto name = table.register_name("jump");
    EXPECT_TRUE(table.is_new_path_id(id) && table.is_new_name_id(name));
    EXPECT_TRUE(table.broadcast_new_ids());
    EXPECT_FALSE(table.has_pending_ids());
    driver.flush();
    EXPECT_FALSE(table.is_new_path_id(id) || table.is_new_name_id(name));
    EXPECT_EQ(*table.find_path(id), (ItemPath{"game", "player"}));
    EXPECT_EQ(*table.find_name(name), "jump");
    ASSERT_EQ(socket->sent.size(), 1u);
    const auto messages = messages_of(socket->sent[0].bytes);
    ASSERT_EQ(messages.size(), 2u);
    // Paths before names, each path once.
    EXPECT_EQ(messages[0], (Bytes{4, 1, 0, 2, 4, 'g', 'a', 'm', 'e', 6, 'p', 'l', 'a', 'y', 'e', 'r'}));
    // The layout is the tag, a two-byte count with the low byte first, then each name behind its
    // length: 6, then 1 and 0 for one entry, then 4 and "jump". A path has its number of parts
    // before the parts, as the 2 above shows.
    EXPECT_EQ(messages[1], (Bytes{6, 1, 0, 4, 'j', 'u', 'm', 'p'}));
    EXPECT_TRUE(socket->sent[0].reliable && socket->sent[0].ordered);
    EXPECT_EQ(socket->sent[0].channel, 1);

    // With no path pending, no empty path message goes out, so the first message is already the
    // one with names.
    socket->sent.clear();
    table.register_name("only");
    table.broadcast_new_ids();
    driver.flush();
    ASSERT_EQ(socket->sent.size(), 1u);
    EXPECT_EQ(messages_of(socket->sent[0].bytes)[0][0], 6);
}

// Both texts are registered before anyone connects, so one packet carries the news (4, 6), then
// the full tables (5, 7), then the welcome (8). The welcome must come last: a client that has read
// it already knows the texts behind the ids.
TEST_F(IdsTest, ANewClientGetsTheTablesThenTheWelcome)
{
    serve();
    table.register_path({"a"});
    table.register_name("f");
    const unsigned id = socket->connect_client();
    driver.flush();
    ASSERT_EQ(socket->sent.size(), 1u);
    std::vector<int> tags;
    for (const auto& message : messages_of(socket->sent[0].bytes))
        tags.push_back(message[0]);
    EXPECT_EQ(tags, (std::vector<int>{4, 6, 5, 7, 8}));
    // The welcome holds the client's id in four bytes, low byte first. Comparing only the first
    // with the id works while ids stay below 256.
    EXPECT_EQ(messages_of(socket->sent[0].bytes).back(), (Bytes{8, static_cast<std::uint8_t>(id), 0, 0, 0}));
}

// Two texts registered by this peer cannot share an id, so the second registration throws and
// leaves the first text in place. FAIL ends the test when nothing is thrown.
TEST_F(IdsTest, CollisionKeepsTheFirstText)
{
    const auto [first, second] = colliding_names();
    const auto id = table.register_name(first);
    try {
        table.register_name(second);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[ContextIdTable] FNV-1a-32 hash collision");
    }
    EXPECT_EQ(*table.find_name(id), first);
}

// A text learned from a client is weaker than one registered here. Registering a colliding name
// replaces the learned one without throwing, and registering a path a client already taught still
// makes it pending, because the other peers have not been told of it by this server.
TEST_F(IdsTest, ALearnedTextYieldsToOwnRegistrationWhichIsThenAnnounced)
{
    serve();
    const unsigned client = ready_client();
    const auto [planted, own] = colliding_names();
    // A client plants a colliding text, and sends a path the server registers later itself.
    Bytes names{6, 1, 0, static_cast<std::uint8_t>(planted.size())};
    names.insert(names.end(), planted.begin(), planted.end());
    receive(static_cast<int>(client), packet({names, {4, 1, 0, 1, 1, 'x'}}));
    EXPECT_EQ(*table.find_name(ContextIdTable::name_id(own)), planted);
    EXPECT_NO_THROW(table.register_name(own));
    EXPECT_EQ(*table.find_name(ContextIdTable::name_id(own)), own);
    table.register_path({"x"});
    EXPECT_TRUE(table.has_pending_ids());
    socket->connect_client();
    driver.flush();
    bool announced = false;
    for (const auto& sent : socket->sent)
        for (const auto& message : messages_of(sent.bytes))
            if (message[0] == 4 && message == Bytes({4, 1, 0, 1, 1, 'x'}))
                announced = true;
    EXPECT_TRUE(announced);
}

// As a client, the driver takes ids from peer 0, the server, and ignores the same message from
// peer 4. The unchanged bytes in both calls leave the sender as the only difference.
TEST_F(IdsTest, ClientsTakeIdsOnlyFromTheServerAndTheServerBoundsEachClient)
{
    ASSERT_TRUE(driver.start_client("127.0.0.1", 1));
    socket->connect_to_server();
    receive(4, packet({{4, 1, 0, 1, 1, 'q'}}));
    EXPECT_FALSE(table.find_path(ContextIdTable::path_id(ItemPath{"q"})));
    receive(0, packet({{4, 1, 0, 1, 1, 'q'}}));
    EXPECT_TRUE(table.find_path(ContextIdTable::path_id(ItemPath{"q"})));
}

// Five messages of 1,000 names go out in one packet. With 4,096 entries allowed, four fit whole
// and the fifth gives only 96, and that cut message counts as one dropped message.
TEST_F(IdsTest, TheServerBoundsWhatAClientMayAdd)
{
    serve();
    const unsigned client = ready_client();
    std::vector<Bytes> messages;
    for (int m = 0; m < 5; ++m) {
        std::vector<std::string> names;
        for (int i = 0; i < 1000; ++i)
            names.push_back("c" + std::to_string(m * 1000 + i));
        messages.push_back(ContextIdTable::write_name_ids(6, names).at(0));
    }
    const std::size_t before = table.name_count();
    receive(static_cast<int>(client), packet(messages));
    EXPECT_EQ(table.name_count() - before, ContextIdTable::client_id_entries);
    EXPECT_EQ(driver.dropped_messages(), 1u);
}

TEST_F(IdsTest, IdListsSplitUnderTheByteLimitAndTheCount)
{
    // On the wire each of these paths takes 1 + 2 * 201 = 403 bytes, so 3,000 of them come to
    // about 1.2 MB and must be split. They are equal on purpose: the writer does not merge
    // duplicates, so the totals must still add up to 3,000.
    std::vector<ItemPath> long_paths(3000, ItemPath(2, std::string(200, 'p')));
    const auto by_bytes = ContextIdTable::write_path_ids(5, long_paths);
    EXPECT_GT(by_bytes.size(), 1u);
    std::size_t total = 0;
    for (const auto& message : by_bytes) {
        EXPECT_LE(message.size(), ContextIdTable::max_id_message_bytes);
        net::wire::Reader reader(message);
        EXPECT_EQ(reader.u8(), 5);
        const auto count = reader.u16();
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(reader.path().size(), 2u);
        EXPECT_TRUE(reader.ok() && reader.at_end());
        total += count;
    }
    EXPECT_EQ(total, long_paths.size());
    // Here the two-byte count sets the limit: 70,000 names become one message of 65,535 and one of
    // 4,465.
    const auto by_count = ContextIdTable::write_name_ids(7, std::vector<std::string>(70000, "n"));
    ASSERT_EQ(by_count.size(), 2u);
    EXPECT_EQ(by_count[0][1] | (by_count[0][2] << 8), 65535);
}

// A path of 17 names and a name of 251 bytes throw, also when that name is part of a path. The
// refusal has to come before anything is queued, or a later broadcast would pick up a text that
// was turned down.
TEST_F(IdsTest, WhatCannotTravelIsRefusedAtRegistration)
{
    EXPECT_THROW(table.register_path(ItemPath(17, "a")), std::runtime_error);
    EXPECT_THROW(table.register_path(ItemPath{std::string(251, 'a')}), std::runtime_error);
    EXPECT_THROW(table.register_name(std::string(251, 'a')), std::runtime_error);
    EXPECT_FALSE(table.has_pending_ids());
}

// `count` distinct names of `bytes` bytes each, starting at `first`.
std::vector<std::string> padded_names(int first, int count, std::size_t bytes)
{
    std::vector<std::string> names;
    for (int i = first; i < first + count; ++i) {
        std::string name = "n" + std::to_string(i) + "_";
        // resize also cuts, so the length must leave room for the number or names would repeat.
        // With 6 bytes, numbers of up to five digits stay distinct: "n12345_" loses only its
        // underscore.
        name.resize(bytes, 'x');
        names.push_back(std::move(name));
    }
    return names;
}

// Id messages of one tag holding all of `names`.
std::vector<Bytes> name_messages(const std::vector<std::string>& names, std::uint8_t tag = 6)
{
    return ContextIdTable::write_name_ids(tag, names);
}

TEST_F(IdsTest, TheBudgetCountsBytesBeforeTheEntryBoundBinds)
{
    serve();
    const unsigned client = ready_client();
    // About 1,100 names of 250 bytes: under the 4,096 entries, over the 256 KiB.
    const auto names = padded_names(0, 1100, 250);
    const std::size_t before = table.name_count();
    for (const auto& message : name_messages(names))
        receive(static_cast<int>(client), packet({message}));
    std::size_t taken = 0;
    for (const auto& name : names)
        if (table.find_name(ContextIdTable::name_id(name)))
            taken += name.size() + 1;
    EXPECT_LE(taken, ContextIdTable::client_id_bytes);
    // A name is charged its bytes plus one for its length, 251 here. 262,144 / 251 gives 1,044
    // whole names, and 1,100 * 251 = 276,100 shows that the list really exceeds the budget.
    EXPECT_EQ(table.name_count() - before, ContextIdTable::client_id_bytes / 251);
}

// The rule for learned names holds for paths too: registering our own path returns its usual id
// and puts our text in place of the planted one, with no collision error.
TEST_F(IdsTest, ALearnedPathYieldsToThisPeersOwnRegistration)
{
    serve();
    const unsigned client = ready_client();
    const auto [planted, own] = colliding_names();
    // One-name paths hash as their name: a client plants a path colliding with ours.
    receive(static_cast<int>(client), packet(ContextIdTable::write_path_ids(4, {{planted}})));
    const std::uint32_t id = ContextIdTable::path_id(ItemPath{own});
    ASSERT_EQ(*table.find_path(id), ItemPath{planted});
    EXPECT_EQ(table.register_path({own}), id);
    EXPECT_EQ(*table.find_path(id), ItemPath{own});
}

TEST_F(IdsTest, TheBudgetFollowsTheClientsAddressAndWhatALeaverTaughtGoes)
{
    // The budget is worked through with 4,096 entries. The first visit uses 3,000, so the second
    // from that address gets 1,096 of its 3,000. The other address then adds 3,000 of its own,
    // which brings the table to 4,096 above the start.
    serve();
    const auto& own_name = "kept_" + std::string("own");
    table.register_name(own_name);
    const std::size_t before = table.name_count();
    const unsigned first = ready_client_from("10.0.0.5");
    receive(static_cast<int>(first), packet(name_messages(padded_names(0, 3000, 8))));
    EXPECT_EQ(table.name_count() - before, 3000u);
    // It leaves: its names go, ours stay.
    socket->disconnect_client(first);
    driver.next_fixed_step();
    EXPECT_EQ(table.name_count(), before);
    EXPECT_TRUE(table.find_name(ContextIdTable::name_id(own_name)));
    // Back from the same address within the window: the rest of the same budget.
    const unsigned again = ready_client_from("10.0.0.5");
    receive(static_cast<int>(again), packet(name_messages(padded_names(3000, 3000, 8))));
    EXPECT_EQ(table.name_count() - before, ContextIdTable::client_id_entries - 3000);
    // Another address has a budget of its own.
    const unsigned other = ready_client_from("10.0.0.6");
    receive(static_cast<int>(other), packet(name_messages(padded_names(6000, 3000, 8))));
    EXPECT_EQ(table.name_count() - before, ContextIdTable::client_id_entries);
    // A newcomer's tables hold ours and what connected clients taught.
    const unsigned newcomer = socket->connect_client();
    driver.flush();
    std::size_t tabled = 0;
    for (const auto& message : messages_to(*socket, static_cast<int>(newcomer), 7)) {
        net::wire::Reader reader(message);
        reader.u8();
        tabled += reader.u16();
    }
    EXPECT_EQ(tabled, table.name_count());
    // Once every connection of the address is gone for the window, it starts afresh.
    socket->disconnect_client(again);
    driver.next_fixed_step();
    // Moves the clock one second past the window. The address had used its whole budget, so the
    // 2,000 names sent next can only be taken if the old charge has lapsed. The other client is
    // still connected and keeps its 3,000.
    osi::get_timer()->set_dt(static_cast<float>(ContextIdTable::budget_window) + 1.0f);
    osi::get_timer()->finish_round();
    const unsigned later = ready_client_from("10.0.0.5");
    receive(static_cast<int>(later), packet(name_messages(padded_names(9000, 2000, 8))));
    EXPECT_EQ(table.name_count() - before, 3000u + 2000u);
}

TEST_F(IdsTest, AClientKeepsABoundedNumberOfIdsFromItsServer)
{
    welcomed_client();
    const std::size_t before = table.name_count();
    // Ten names more than a client keeps, each message in its own packet. The excess is refused
    // with a single log line, and the connection to the server stays up.
    const auto names = padded_names(0, static_cast<int>(ContextIdTable::server_id_entries) + 10, 6);
    ::testing::internal::CaptureStderr();
    for (const auto& message : name_messages(names, 7))
        receive(0, packet({message}));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(table.name_count() - before, ContextIdTable::server_id_entries);
    EXPECT_EQ(lines_with(log, "sent more name ids than it may"), 1u) << log;
    EXPECT_TRUE(driver.peers().contains(0));
}

// A learned text remembers each client that taught it. When a leaves, nothing goes, since b taught
// the same 3,000 and added 1,096; when b leaves as well, the table is back at its starting size.
TEST_F(IdsTest, ATextTwoClientsTaughtStaysWhileEitherIsConnectedAndCostsBoth)
{
    serve();
    const std::size_t before = table.name_count();
    const unsigned a = ready_client();
    const unsigned b = ready_client();
    socket->addresses[static_cast<int>(a)] = "10.0.0.1";
    socket->addresses[static_cast<int>(b)] = "10.0.0.2";
    const auto shared = padded_names(0, 3000, 8);
    receive(static_cast<int>(a), packet(name_messages(shared)));
    receive(static_cast<int>(b), packet(name_messages(shared)));
    EXPECT_EQ(table.name_count() - before, 3000u);
    // Teaching known texts was paid for: b has room for 1,096 more only.
    receive(static_cast<int>(b), packet(name_messages(padded_names(3000, 2000, 8))));
    EXPECT_EQ(table.name_count() - before, ContextIdTable::client_id_entries);
    socket->disconnect_client(a);
    driver.next_fixed_step();
    EXPECT_EQ(table.name_count() - before, ContextIdTable::client_id_entries);
    socket->disconnect_client(b);
    driver.next_fixed_step();
    EXPECT_EQ(table.name_count(), before);
}

// Players behind one router: each connection has its own budget. One of them reconnecting over
// and over only ever gets the rest of its own, and the others are never refused.
TEST_F(IdsTest, ClientsBehindOneAddressKeepTheirBudgetsWhileOneOfThemReconnects)
{
    serve();
    const std::string address = "203.0.113.9";
    const std::size_t before = table.name_count();
    std::vector<unsigned> steady;
    for (int i = 0; i < 15; ++i)
        steady.push_back(ready_client_from(address));
    // 500 sessions of 64 names offer 32,000 in total. The budget of 4,096 is used up after 64
    // sessions, so the remaining ones show that reconnecting brings no new room.
    constexpr int reconnects = 500;
    constexpr int names_a_session = 64;
    std::vector<std::string> taught_by_steady;
    int next_name = 0;
    std::size_t reconnector_taught = 0;
    ::testing::internal::CaptureStderr();
    for (int session = 0; session < reconnects; ++session) {
        const unsigned again = ready_client_from(address);
        const auto names = padded_names(next_name, names_a_session, 8);
        next_name += names_a_session;
        receive(static_cast<int>(again), packet(name_messages(names)));
        // Counted before the disconnect, because the names go with the client that taught them.
        for (const auto& name : names)
            if (table.find_name(ContextIdTable::name_id(name)))
                ++reconnector_taught;
        socket->disconnect_client(again);
        driver.next_fixed_step();
        // The steady clients teach in ten of the sessions, 8 names each time, so each stays at 80,
        // far below its own budget. Sharing next_name keeps the reconnector and the steady clients
        // from teaching the same text, which would blur whose budget paid.
        if (session % 50 != 0)
            continue;
        for (const unsigned client : steady) {
            const auto own = padded_names(next_name, 8, 8);
            next_name += 8;
            receive(static_cast<int>(client), packet(name_messages(own)));
            taught_by_steady.insert(taught_by_steady.end(), own.begin(), own.end());
        }
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (const auto& name : taught_by_steady)
        ASSERT_TRUE(table.find_name(ContextIdTable::name_id(name))) << name;
    for (const unsigned client : steady)
        EXPECT_EQ(log.find(fmt::format("Peer {} sent more", client)), std::string::npos) << log;
    // Reconnecting refilled nothing: over all its sessions the reconnector taught one budget.
    EXPECT_EQ(reconnector_taught, ContextIdTable::client_id_entries);
    EXPECT_NE(log.find("sent more name ids than it may"), std::string::npos);
    // Bounded as before: what the connected clients taught, one record per connection and one
    // carried charge for the address.
    EXPECT_EQ(table.name_count() - before, taught_by_steady.size());
    EXPECT_EQ(table.charged_connections(), steady.size());
    EXPECT_EQ(table.carried_identities(), 1u);
    EXPECT_EQ(driver.peers().size(), steady.size());
}

} // namespace
