#pragma once

// One booted tree whose driver runs on a recording socket, and a small item that remote calls
// can reach.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/reflection/bind.hpp"
#include "net/context_id_table.hpp"
#include "net/driver.hpp"
#include "net/rpc_system.hpp"
#include "net/socket/recording_socket.hpp"
#include "net/wire/writer.hpp"
#include "net_tree.hpp"

namespace net::testing {

using Bytes = std::vector<std::uint8_t>;

// "add" (INT, INT) records its calls; "owner" reports `owner_id` when has_owner; "boom" throws.
struct Target : com::File {
    explicit Target(std::string name, bool has_owner = false) : com::File(std::move(name)), has_owner(has_owner) {}
    void register_functions() override
    {
        com::File::register_functions();
        com::Reflection::Function add;
        add.name = "add";
        add.signature = {com::Reflection::Type::INT, com::Reflection::Type::INT};
        add.call = [this](com::Reflection::Arguments& arguments) {
            using com::Reflection::slot_value;
            using com::Reflection::ValueINT;
            calls.push_back({slot_value<ValueINT>(arguments, 0), slot_value<ValueINT>(arguments, 1),
                             slot_value<ValueINT>(arguments, 2)});
        };
        register_function(add);
        com::Reflection::Function boom;
        boom.name = "boom";
        boom.signature = {};
        boom.call = [](com::Reflection::Arguments&) { throw std::runtime_error("boom"); };
        register_function(boom);
        if (has_owner)
            register_function(com::Reflection::bind("owner", [this]() { return owner_id; }));
    }
    bool has_owner;
    std::uint32_t owner_id = 0;
    std::vector<std::vector<int>> calls; // sender, a, b
};

// Writes a packet of the given messages.
inline Bytes packet(const std::vector<Bytes>& messages)
{
    Bytes bytes;
    wire::Writer writer(bytes);
    writer.u16(static_cast<std::uint16_t>(messages.size()));
    for (const auto& message : messages) {
        writer.u32(static_cast<std::uint32_t>(message.size()));
        writer.raw(message.data(), message.size());
    }
    return bytes;
}

// The messages of a packet.
inline std::vector<Bytes> messages_of(const Bytes& bytes)
{
    wire::Reader reader(bytes);
    std::vector<Bytes> messages(reader.u16());
    for (auto& message : messages) {
        const auto body = reader.bytes(reader.u32());
        message.assign(body.begin(), body.end());
    }
    EXPECT_TRUE(reader.ok() && reader.at_end());
    return messages;
}

// The messages of one type that the recorded packets carried to `peer`.
inline std::vector<Bytes> messages_to(const RecordingSocket& socket, int peer, std::uint8_t type)
{
    std::vector<Bytes> found;
    for (const auto& sent : socket.sent)
        if (sent.peer == peer)
            for (auto& message : messages_of(sent.bytes))
                if (!message.empty() && message[0] == type)
                    found.push_back(std::move(message));
    return found;
}

struct DriverTest : ::testing::Test {
    NetTree tree;
    Driver& driver = *net::driver();
    RecordingSocket* socket = nullptr;
    std::vector<unsigned> joined, left;
    int connected = 0, disconnected = 0;

    void SetUp() override
    {
        auto recording = std::make_unique<RecordingSocket>();
        socket = recording.get();
        driver.set_socket(std::move(recording));
        driver.add_client_joined_callback([this](unsigned id) { joined.push_back(id); });
        driver.add_client_left_callback([this](unsigned id) { left.push_back(id); });
        driver.add_connected_callback([this] { ++connected; });
        driver.add_disconnected_callback([this] { ++disconnected; });
    }
    void serve() { ASSERT_TRUE(driver.start_server(0, 0)); }
    // A client that has connected and sent its ready; the greeting packets are cleared.
    unsigned ready_client()
    {
        const unsigned id = socket->connect_client();
        driver.flush();
        socket->inject(static_cast<int>(id), packet({{9}}));
        driver.next_fixed_step();
        socket->sent.clear();
        return id;
    }
    // A client whose server connected and welcomed it as client 1; its ready is cleared.
    void welcomed_client()
    {
        ASSERT_TRUE(driver.start_client("127.0.0.1", 1));
        socket->connect_to_server();
        receive(0, packet({{8, 1, 0, 0, 0}}));
        socket->sent.clear();
    }
    void receive(int peer, const Bytes& bytes)
    {
        socket->inject(peer, bytes);
        driver.next_fixed_step();
    }
};

// How often the text stands in a captured log.
inline std::size_t lines_with(const std::string& log, const std::string& text)
{
    std::size_t n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}

} // namespace net::testing
