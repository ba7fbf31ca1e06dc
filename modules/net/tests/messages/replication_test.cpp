/*
 * Exercises the replication system in both roles over a socket whose outgoing messages are
 * recorded. Server tests register getter and setter pairs on tree items, run fixed steps and
 * decode what was sent; they clear the recorded messages before a step, so that what they decode
 * belongs to that step. Client tests build packets by hand, feed them in under a peer number and
 * look at what reached the items. Values travel under numeric ids for path and setter, so client
 * tests first deliver tables naming those paths and setters.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "com/link.hpp"
#include "driver_fixture.hpp"
#include "net/serialized_value.hpp"
#include "net/systems/replication_system.hpp"

namespace {

using namespace net::testing;
using namespace com::Reflection;

// An item with `count` INT properties "get_<i>" / "set_<i>", a VEC3 "position" and a STRING "label".
struct Props : com::File {
    // `count` must not be negative: the cast to std::size_t would turn it into a huge length. The
    // properties start at 0, so a test must write another value to make a change visible.
    Props(std::string name, int count = 0) : com::File(std::move(name)), ints(static_cast<std::size_t>(count), 0) {}
    void register_functions() override
    {
        com::File::register_functions();
        // The bound functions capture `this`, so they may be called only while the item lives.
        register_function(bind("get_position", [this]() { return position; }));
        register_function(bind("set_position", [this](const glm::vec3& p) {
            position = p;
            // Counts setter calls, which lets a client test tell one application from none or from
            // two, even when the value is the same.
            ++position_sets;
        }));
        register_function(bind("get_label", [this]() { return label; }));
        register_function(bind("set_label", [this](const std::string& l) { label = l; }));
        // An array-valued pair, there to have a property whose value cannot be serialized.
        register_function(bind("get_items", [this]() { return std::vector<ValuePtr>{}; }));
        register_function(bind("set_items", [](const std::vector<ValuePtr>&) {}));
        for (std::size_t i = 0; i < ints.size(); ++i) {
            // The index is captured by value, since the loop variable is gone when the function is
            // called.
            register_function(bind("get_" + std::to_string(i), [this, i]() { return ints[i]; }));
            register_function(bind("set_" + std::to_string(i), [this, i](std::int32_t v) { ints[i] = v; }));
        }
    }
    glm::vec3 position{0.0f};
    int position_sets = 0;
    std::string label;
    std::vector<std::int32_t> ints;
};

struct ReplicationTest : DriverTest {
    // Bound after the DriverTest base is constructed, so the replication system must already exist
    // by then; the pointer is dereferenced unchecked.
    net::ReplicationSystem& replication = *net::replication_system();

    // The replication messages the last step sent to `peer`.
    std::vector<Bytes> replication_messages(int peer) { return messages_to(*socket, peer, 2); }
    // (object id, property count) of every object entry of a message; checks its count field.
    static std::vector<std::pair<std::uint32_t, int>> objects_of(const Bytes& message)
    {
        // Layout read here: a u8 kind, an f64, a u16 object count, then for each object a u32 id,
        // a u8 property count and that many pairs of u32 setter id and value.
        net::wire::Reader reader(message);
        reader.u8();
        reader.f64();
        const int count = reader.u16();
        std::vector<std::pair<std::uint32_t, int>> objects;
        // Runs to the end of the bytes rather than `count` times, so that surplus or missing
        // entries show up as a mismatch with the count field. A failed read ends the loop too.
        while (!reader.at_end() && reader.ok()) {
            const std::uint32_t id = reader.u32();
            const int properties = reader.u8();
            for (int p = 0; p < properties; ++p) {
                reader.u32();
                // The value is decoded only to move past it: its length depends on its type, and
                // the next entry starts right behind it.
                net::deserialize_value(reader);
            }
            // Entries with the same id are kept apart, which the test of more than 255 updates
            // relies on.
            objects.emplace_back(id, properties);
        }
        EXPECT_TRUE(reader.ok());
        EXPECT_EQ(static_cast<int>(objects.size()), count);
        return objects;
    }
};

TEST_F(ReplicationTest, OnlyAServerRegistersAndTheFirstSampleIsTakenAtOnce)
{
    auto* item = tree.root()->push_back<Props>("mover");
    // The item is named here by its path from the root; the typed calls in other tests pass a
    // pointer.
    Arguments arguments{make_value(std::vector<std::string>{"mover"}), make_value(std::string("get_position")),
                        make_value(std::string("set_position"))};
    invoke(replication.functions(), "register_property", arguments);
    // Before serve() the registration leaves neither an entry nor a record folder behind.
    EXPECT_EQ(replication.registered_items(), 0u);
    EXPECT_TRUE(replication.replicated_folder()->empty());

    serve();
    ready_client();
    // Set before registering, so the sample taken at registration already holds this value and the
    // steps below see no change.
    item->position = glm::vec3(1, 2, 3);
    invoke(replication.functions(), "register_property", arguments);
    invoke(replication.functions(), "register_property", arguments);
    EXPECT_EQ(replication.registered_items(), 1u);
    auto* record = replication.replicated_folder()->find<com::Folder>("mover");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->find<com::Link>("target.link")->target(), item);
    ASSERT_TRUE(record->find<net::ContextReplicatedProperty>("get_position"));
    // The repeated registration added no second file to the record.
    EXPECT_EQ(record->files().size(), 1u);
    // The first sample is the registration's: an unchanged value waits for the full resend.
    for (int step = 0; step < 5; ++step) {
        socket->sent.clear();
        driver.next_fixed_step();
        // A step with no message passes as well. Five steps are only 5/30 s, and the first full
        // resend comes at a random moment, so it may or may not fall among them.
        for (const auto& message : replication_messages(1))
            EXPECT_EQ(objects_of(message).size(), 1u);
    }
}

TEST_F(ReplicationTest, ChangingValuesGoEveryStepAndConstantOnesOncePerResendInterval)
{
    serve();
    ready_client();
    auto* changing = tree.root()->push_back<Props>("changing");
    auto* constant = tree.root()->push_back<Props>("constant");
    replication.register_property(changing, "get_position", "set_position", 0.0);
    replication.register_property(constant, "get_position", "set_position", 0.0);
    const auto changing_id = net::ContextIdTable::path_id(std::vector<std::string>{"changing"});
    const auto constant_id = net::ContextIdTable::path_id(std::vector<std::string>{"constant"});
    int changing_sent = 0, constant_sent = 0;
    for (int step = 0; step < 90; ++step) {
        // Every step makes a value unlike the last one sampled, so each step owes one update.
        changing->position.x += 1.0f;
        socket->sent.clear();
        driver.next_fixed_step();
        for (const auto& message : replication_messages(1))
            for (const auto& [id, properties] : objects_of(message)) {
                changing_sent += id == changing_id;
                constant_sent += id == constant_id;
            }
    }
    // Exactly one entry per step: a skipped step or a doubled entry would both change the sum.
    EXPECT_EQ(changing_sent, 90);
    // 90 steps of 1/30 s: three seconds, with the first resend at a random moment in the first.
    EXPECT_GE(constant_sent, 2);
    // With a resend each second and the first at 0.5 s, the sends fall at 0.5, 1.5 and 2.5 s,
    // which makes three. A first resend at the very end of its second can push the third past step
    // 90, leaving two.
    EXPECT_LE(constant_sent, 3);
}

TEST_F(ReplicationTest, LargeUpdatesSplitIntoMessagesOfWholeObjects)
{
    serve();
    ready_client();
    auto* holder = tree.root()->push_back<com::Folder>(std::string("many"));
    for (int i = 0; i < 3000; ++i) {
        auto* item = holder->push_back<Props>("p" + std::to_string(i));
        // 3000 labels of 200 characters are 600000 bytes of text alone, more than the 524288
        // checked below, so one message cannot hold them.
        item->label = std::string(200, static_cast<char>('a' + i % 26));
        replication.register_property(item, "get_label", "set_label", 0.0);
        // Registration has already sampled the label, so it must change to be sent in the next
        // step. The labels use only 'a' to 'z', so an upper-case 'Z' differs in every one.
        item->label[0] = 'Z';
    }
    socket->sent.clear();
    driver.next_fixed_step();
    const auto messages = replication_messages(1);
    ASSERT_GE(messages.size(), 2u);
    std::size_t objects = 0;
    for (const auto& message : messages) {
        EXPECT_LE(message.size(), 524288u - 10u);
        // objects_of reads each message by itself, so an object cut across two messages would fail
        // its checks.
        objects += objects_of(message).size();
    }
    EXPECT_EQ(objects, 3000u);
}

TEST_F(ReplicationTest, MoreThan255UpdatesOfOneItemTravelAsSeveralEntries)
{
    serve();
    ready_client();
    auto* item = tree.root()->push_back<Props>("wide", 300);
    for (int i = 0; i < 300; ++i)
        replication.register_property(item, "get_" + std::to_string(i), "set_" + std::to_string(i), 0.0);
    // Moves all 300 values away from the 0 sampled at registration, so that a single step has to
    // send them all.
    for (auto& v : item->ints)
        v = 7;
    socket->sent.clear();
    driver.next_fixed_step();
    const auto messages = replication_messages(1);
    ASSERT_EQ(messages.size(), 1u);
    const auto objects = objects_of(messages[0]);
    // The property count of an entry is one byte, so 300 updates become 255 and 45 under the same
    // id.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].second, 255);
    EXPECT_EQ(objects[1].second, 45);
    EXPECT_EQ(objects[0].first, objects[1].first);
}

TEST_F(ReplicationTest, RegistrationsFollowTheirItemsErasure)
{
    serve();
    ready_client();
    auto* holder = tree.root()->push_back<com::Folder>(std::string("holder"));
    auto* item = holder->push_back<Props>("doomed");
    replication.register_property(item, "get_position", "set_position", 0.0);
    // Erases the parent, so the item goes with it. Neither pointer may be used from here on; the
    // checks below ask only the replication system.
    tree.root()->erase(holder);
    // 40 steps of 1/30 s are about 1.3 s, so the clean-up need not happen in the very next step.
    for (int step = 0; step < 40; ++step)
        driver.next_fixed_step();
    EXPECT_EQ(replication.registered_items(), 0u);
    EXPECT_TRUE(replication.replicated_folder()->empty());
}

TEST_F(ReplicationTest, ItemsOfOneNameKeepRecordsOfTheirOwn)
{
    serve();
    auto* a = tree.root()->push_back<com::Folder>(std::string("a"))->push_back<Props>("box");
    auto* b = tree.root()->push_back<com::Folder>(std::string("b"))->push_back<Props>("box");
    replication.register_property(a, "get_position", "set_position", 0.0);
    replication.register_property(b, "get_position", "set_position", 0.0);
    auto* folder = replication.replicated_folder();
    // Both items are called "box", so a record kept by item name alone would have merged them.
    ASSERT_EQ(folder->subfolders().size(), 2u);
    com::Folder* b_record = nullptr;
    for (auto* record : folder->subfolders())
        if (net::detail::MirrorFolder::target_of(*record) == b)
            b_record = record;
    ASSERT_TRUE(b_record);
    // The file is named after the getter, while is_registered asks by setter. Erasing the file
    // ends the registration at once, before any step runs.
    b_record->erase("get_position");
    EXPECT_FALSE(replication.is_registered(b, "set_position"));
    EXPECT_TRUE(replication.is_registered(a, "set_position"));
    driver.next_fixed_step();
    // The step removes the record folder that lost its last property, so `b_record` is no longer
    // valid here.
    ASSERT_EQ(folder->subfolders().size(), 1u);
    EXPECT_EQ(net::detail::MirrorFolder::target_of(*folder->subfolders().front()), a);
}

TEST_F(ReplicationTest, WhatCannotBeRecordedOrSentIsRefusedWhole)
{
    serve();
    auto* item = tree.root()->push_back<Props>("item", 1);
    replication.register_property(item, "get_0", "set_0", 0.0);
    // The same getter under another setter would need a second file of the same name.
    replication.register_property(item, "get_0", "set_position", 0.0);
    EXPECT_FALSE(replication.is_registered(item, "set_position"));
    // An ARRAY has no byte form.
    replication.register_property(item, "get_items", "set_items", 0.0);
    EXPECT_FALSE(replication.is_registered(item, "set_items"));
    // The two refused calls left the earlier registration of the same item as it was.
    EXPECT_TRUE(replication.is_registered(item, "set_0"));
    // Placing a record beside the link registers, erasing it unregisters.
    auto* record = replication.replicated_folder()->find<com::Folder>("item");
    record->push_back<net::ContextReplicatedProperty>(std::string("get_label"), std::string("set_label"), 0.0f);
    EXPECT_TRUE(replication.is_registered(item, "set_label"));
    // The link works in both directions: unregistering through the system also removes the file
    // that was placed by hand.
    replication.unregister_property(item, "get_label", "set_label");
    EXPECT_FALSE(replication.is_registered(item, "set_label"));
    EXPECT_FALSE(record->contains("get_label"));
}

TEST_F(ReplicationTest, AClientAppliesValuesThroughTheSetterAndIgnoresOtherSenders)
{
    welcomed_client();
    auto* item = tree.root()->push_back<Props>("mover");
    // Without this permission the value would be refused, whoever sent it.
    replication.allow_replicated(item, "set_position");
    auto* table = net::context_id_table();
    receive(0,
            packet({net::ContextIdTable::write_path_ids(5, {{"mover"}}).at(0),
                    net::ContextIdTable::write_name_ids(7, {"set_position"}).at(0)}));
    Bytes message{2};
    net::wire::Writer writer(message);
    writer.f64(1.5);
    // Announces two objects; the second is the unknown one below.
    writer.u16(2);
    writer.u32(net::ContextIdTable::path_id(std::vector<std::string>{"mover"}));
    writer.u8(1);
    writer.u32(net::ContextIdTable::name_id("set_position"));
    net::serialize_value(writer, make_value(glm::vec3(4, 5, 6)));
    writer.u32(12345); // unknown: the rest is ignored
    // Promises a property that never follows, so the message also ends early. The first object
    // must still be applied.
    writer.u8(1);
    // The same bytes from peer 3 change nothing, which shows that the sender decides; peer 0 is
    // the server.
    receive(3, packet({message}));
    EXPECT_EQ(item->position_sets, 0);
    receive(0, packet({message}));
    EXPECT_EQ(item->position_sets, 1);
    EXPECT_EQ(item->position, glm::vec3(4, 5, 6));
    EXPECT_TRUE(table->find_path(net::ContextIdTable::path_id(std::vector<std::string>{"mover"})));
}

// Writes a replication message: one object, one value.
Bytes replication_message(const net::ItemPath& path, const std::string& setter, const ValuePtr& value)
{
    // The leading 2 is the message kind that the fixture's replication_messages also selects by.
    Bytes message{2};
    net::wire::Writer writer(message);
    writer.f64(1.0);
    writer.u16(1);
    writer.u32(net::ContextIdTable::path_id(path));
    writer.u8(1);
    writer.u32(net::ContextIdTable::name_id(setter));
    net::serialize_value(writer, value);
    return message;
}

// Takes the first message of each table only, so the lists must be short enough to fit in one;
// at() throws if there is none.
Bytes id_tables(const std::vector<net::ItemPath>& paths, const std::vector<std::string>& names)
{
    return packet(
        {net::ContextIdTable::write_path_ids(5, paths).at(0), net::ContextIdTable::write_name_ids(7, names).at(0)});
}

TEST_F(ReplicationTest, AClientAppliesOnlyWhatItAllowedAndLogsTheRest)
{
    welcomed_client();
    auto* victim = tree.root()->push_back<com::Folder>(std::string("victim"));
    victim->push_back<com::Folder>(std::string("precious"));
    auto* item = tree.root()->push_back<Props>("mover");
    // Names "erase" as well, so its refusal below cannot be put down to an unknown id.
    receive(0, id_tables({{"victim"}, {"mover"}}, {"erase", "set_label", "set_position"}));
    ::testing::internal::CaptureStderr();
    receive(0,
            packet({replication_message({"victim"}, "erase", make_value(std::string("precious"))),
                    replication_message({"mover"}, "set_label", make_value(std::string("x")))}));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(victim->contains("precious"));
    EXPECT_EQ(item->label, "");
    EXPECT_NE(log.find("'erase' of 'victim' from peer 0"), std::string::npos) << log;
    EXPECT_NE(log.find("'set_label' of 'mover' from peer 0"), std::string::npos) << log;
    // One refusal for each of the two values above; the count is read before the next refused one
    // arrives.
    EXPECT_EQ(replication.refused_values(), 2u);
    // Allowed on one item, a setter stays refused on another and after it is taken back.
    replication.allow_replicated(item, "set_label");
    receive(0, packet({replication_message({"mover"}, "set_label", make_value(std::string("y")))}));
    EXPECT_EQ(item->label, "y");
    replication.disallow_replicated(item, "set_label");
    receive(0, packet({replication_message({"mover"}, "set_label", make_value(std::string("z")))}));
    EXPECT_EQ(item->label, "y");
    // The reflected forms do the same.
    Arguments allow{make_item_value(item), make_value(std::string("set_label"))};
    invoke(replication.functions(), "allow_replicated", allow);
    EXPECT_TRUE(replication.is_replication_allowed(item, "set_label"));
    invoke(replication.functions(), "disallow_replicated", allow);
    EXPECT_FALSE(replication.is_replication_allowed(item, "set_label"));
    // The replication system's own register_property cannot be opened to peers: asking for it
    // throws.
    EXPECT_THROW(replication.allow_replicated(&replication, "register_property"), std::exception);
}

TEST_F(ReplicationTest, NothingBeforeTheHandshakeReachesReplicationRpcOrPrediction)
{
    // The probe: one packet naming "net", "erase" and "driver", sent before any welcome.
    ASSERT_TRUE(driver.start_client("127.0.0.1", 1));
    socket->connect_to_server();
    auto* item = tree.root()->push_back<Props>("mover");
    // Permission is given beforehand, so the missing welcome is the only thing that can hold the
    // value back.
    replication.allow_replicated(item, "set_position");
    auto* net_folder = tree.root()->find<com::Folder>("net");
    ASSERT_TRUE(net_folder);
    receive(0, id_tables({{"net"}, {"mover"}}, {"erase", "set_position"}));
    receive(0,
            packet({replication_message({"net"}, "erase", make_value(std::string("driver"))),
                    replication_message({"mover"}, "set_position", make_value(glm::vec3(1, 2, 3)))}));
    EXPECT_TRUE(net_folder->contains("driver"));
    EXPECT_EQ(item->position_sets, 0);
    // Messages ignored before the welcome do not count as dropped.
    EXPECT_EQ(driver.dropped_messages(), 0u);
    // After the welcome the allowed value is taken.
    receive(0, packet({{8, 1, 0, 0, 0}}));
    // The id tables are not repeated after the welcome, and the value is still applied.
    receive(0, packet({replication_message({"mover"}, "set_position", make_value(glm::vec3(1, 2, 3)))}));
    EXPECT_EQ(item->position_sets, 1);
}

TEST_F(ReplicationTest, AGetterThatThrowsDropsItsItemAndTheOthersAreStillSent)
{
    serve();
    ready_client();
    struct Faulty : Props {
        using Props::Props;
        void register_functions() override
        {
            // Props registers first, so that the "get_label" below takes the place of its own.
            Props::register_functions();
            register_function(bind("get_label", [this]() -> std::string {
                if (broken)
                    throw std::runtime_error("no label");
                return label;
            }));
        }
        // Starts as false because registration samples the getter at once; the test sets it only
        // after registering.
        bool broken = false;
    };
    auto* faulty = tree.root()->push_back<Faulty>("faulty");
    auto* sound = tree.root()->push_back<Props>("sound");
    replication.register_property(faulty, "get_label", "set_label", 0.0);
    replication.register_property(sound, "get_position", "set_position", 0.0);
    faulty->broken = true;
    const auto sound_id = net::ContextIdTable::path_id(std::vector<std::string>{"sound"});
    ::testing::internal::CaptureStderr();
    int sound_sent = 0;
    for (int step = 0; step < 3; ++step) {
        // A fresh value each step makes `sound` due in all three, including the one in which the
        // other getter throws.
        sound->position.x += 1.0f;
        socket->sent.clear();
        EXPECT_NO_THROW(driver.next_fixed_step());
        for (const auto& message : replication_messages(1))
            for (const auto& [id, properties] : objects_of(message))
                sound_sent += id == sound_id;
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(sound_sent, 3);
    // One throw is enough: the registration and its record are both gone.
    EXPECT_FALSE(replication.is_registered(faulty, "set_label"));
    EXPECT_FALSE(replication.replicated_folder()->find("faulty"));
    EXPECT_NE(log.find("[net] ReplicationSystem: 'faulty' is dropped: its 'get_label' threw: no label"),
              std::string::npos)
        << log;
}

} // namespace

namespace {

TEST_F(ReplicationTest, AnUpdateTooLongForTheWireIsSkippedAloneAndSentOnceItFits)
{
    serve();
    ready_client();
    auto* wordy = tree.root()->push_back<Props>("wordy");
    auto* sound = tree.root()->push_back<Props>("sound");
    replication.register_property(wordy, "get_label", "set_label", 0.0);
    replication.register_property(sound, "get_position", "set_position", 0.0);
    const auto wordy_id = net::ContextIdTable::path_id(std::vector<std::string>{"wordy"});
    const auto sound_id = net::ContextIdTable::path_id(std::vector<std::string>{"sound"});
    // Reads the messages recorded at the moment of the call, so it must run before they are
    // cleared again.
    const auto sent_ids = [&] {
        std::vector<std::uint32_t> ids;
        for (const auto& message : replication_messages(1))
            for (const auto& [id, properties] : objects_of(message))
                ids.push_back(id);
        return ids;
    };
    // One byte more than a text on the wire may have.
    wordy->label = std::string(net::wire::max_text_bytes + 1, 'x');
    sound->position.x = 1.0f;
    socket->sent.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(driver.next_fixed_step());
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The whole list is compared: the long label sends no entry, and the other item is sent once
    // in the same step.
    EXPECT_EQ(sent_ids(), std::vector<std::uint32_t>{sound_id});
    EXPECT_NE(log.find(fmt::format("[net] An update of object {} cannot be sent", wordy_id)), std::string::npos) << log;
    // The item stays registered: a text that fits again travels.
    wordy->label = "short";
    socket->sent.clear();
    driver.next_fixed_step();
    const auto ids = sent_ids();
    // Searches instead of comparing the whole list, since a periodic resend of the unchanged
    // `sound` may fall in this step too.
    EXPECT_NE(std::find(ids.begin(), ids.end(), wordy_id), ids.end());
}

} // namespace
