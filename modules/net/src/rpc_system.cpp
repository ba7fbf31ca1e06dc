/*
 * Sends calls of item functions to other peers and runs the calls that peers send here. A call
 * travels as a message type, an item id, a function id and the serialized arguments; because ids
 * stand in for paths and names, the id table has to reach the peer first. An incoming call passes
 * the id and item lookup, the owner check, the function lookup and the allow list before its
 * arguments are read. Refusals by the owner check or the allow list are counted and reported,
 * while other failures end the call silently.
 */
#include "net/rpc_system.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/function.hpp"
#include "net/detail/log.hpp"
#include "net/driver.hpp"
#include "net/index.hpp"
#include "net/message_type.hpp"
#include "net/refusal.hpp"
#include "net/serialized_value.hpp"
#include "utils/assumptions.hpp"

namespace net {

using namespace com::Reflection;

RPCSystem::RPCSystem() : com::Library(default_name()) {}

RPCSystem::~RPCSystem() noexcept(false) = default;

void RPCSystem::register_functions()
{
    com::Library::register_functions();
    register_function(bind("call_remote",
                           [this](com::ContextItem* item, const std::string& function, std::int32_t target,
                                  std::int32_t reliable, const std::vector<ValuePtr>& arguments) {
                               call_remote(item, function, target, reliable != 0, arguments);
                           }));
    register_function(bind("allow_remote_call",
                           [this](com::ContextItem& item, const std::string& function) { allow(&item, function); }));
    register_function(bind("disallow_remote_call",
                           [this](com::ContextItem& item, const std::string& function) { disallow(&item, function); }));
}

void RPCSystem::allow(com::ContextItem* item, const std::string& function)
{
    ASSUMPTION(item != nullptr);
    ASSUMPTION(item != this);
    allowed_.allow(*item, function);
}

void RPCSystem::disallow(com::ContextItem* item, const std::string& function) { allowed_.disallow(item, function); }

bool RPCSystem::is_allowed(const com::ContextItem* item, std::string_view function) const
{
    // The system itself is never callable from remote, whatever the list holds: its own functions
    // include the one that allows further calls.
    return item && item != this && allowed_.allows(item, function);
}

// Empty bytes in the result mean that there is nothing to send, which is how call_remote learns of
// a mismatch; only a null item throws. The path and the name are registered before the arguments
// are checked, so their ids remain in the table even when the packet is dropped.
RpcPacket RPCSystem::create_rpc_packet(com::ContextItem* item, const std::string& function,
                                       const std::vector<ValuePtr>& arguments)
{
    if (!item)
        throw Error(Refusal::no_item, "[RPCSystem] Cannot create RPC packet");
    ContextIdTable* table = context_id_table();
    RpcPacket packet;
    packet.object_id = table->register_path(item->path(com::root()));
    packet.function_id = table->register_name(function);
    packet.bytes.reserve(initial_packet_size);
    wire::Writer writer(packet.bytes);
    writer.u8(static_cast<std::uint8_t>(MessageType::rpc));
    writer.u32(packet.object_id);
    writer.u32(packet.function_id);
    auto& functions = item->functions();
    auto found = functions.find(function);
    const auto fail = [&packet] {
        packet.bytes.clear();
        packet.length = 0;
        return packet;
    };
    // The signature covers the caller's arguments only. The sender id that execute_rpc puts in
    // front on the other side is not part of it.
    if (found == functions.end() || found->second.signature.size() != arguments.size())
        return fail();
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!arguments[i]) {
            detail::log("Call of '{}' not sent: argument {} holds no value", function, i);
            return fail();
        }
        // The types must match exactly, without conversion, because the receiver compares each
        // value with its own signature in the same way.
        if (arguments[i]->type() != found->second.signature[i])
            return fail();
        serialize_value(writer, arguments[i]);
    }
    packet.length = packet.bytes.size();
    return packet;
}

void RPCSystem::call_remote(com::ContextItem* item, const std::string& function, int target, bool reliable,
                            const std::vector<ValuePtr>& arguments)
{
    const RpcPacket packet = create_rpc_packet(item, function, arguments);
    if (packet.bytes.empty())
        return;
    bool ordered = false;
    int channel = 0;
    ContextIdTable* table = context_id_table();
    // A call must not reach a peer before the ids it uses.
    if (table->has_pending_ids() || table->is_new_path_id(packet.object_id) ||
        table->is_new_name_id(packet.function_id)) {
        table->broadcast_new_ids();
        // Sending on the table's own channel, reliable and ordered, keeps the call behind the ids,
        // so an unreliable request is overridden here.
        reliable = true;
        ordered = true;
        channel = ContextIdTable::channel();
    }
    const std::span<const std::uint8_t> bytes(packet.bytes.data(), packet.length);
    // A target of -1 means every peer; other numbers name a single one.
    if (target == -1)
        driver()->broadcast(bytes, reliable, ordered, channel);
    else
        driver()->send(target, bytes, reliable, ordered, channel);
}

// The fields are read in the order create_rpc_packet wrote them, starting after the message type,
// which must already be consumed.
void RPCSystem::on_rpc_message(int sender, wire::Reader& reader)
{
    const std::uint32_t object_id = reader.u32();
    const std::uint32_t function_id = reader.u32();
    // One check after both reads is enough, as neither id is used before it.
    if (reader.error())
        return;
    ContextIdTable* table = context_id_table();
    const ItemPath* path = table->find_path(object_id);
    const std::string* name = table->find_name(function_id);
    if (!path || !name || path->empty())
        return;
    // Copies: the call may change the table.
    execute_rpc(ItemPath(*path), std::string(*name), reader, sender);
}

// Used where the item exists but the peer may not make the call. Unknown ids, items and functions
// do not come here and so do not raise the counter.
void RPCSystem::refuse(int sender, const ItemPath& path, const std::string& function, const char* why)
{
    ++refused_calls_;
    Driver* net_driver = driver();
    net_driver->warn(
        sender, detail::Warning::refused_call,
        fmt::format("Refused the call of '{}' on '{}' from peer {}: {}", function, fmt::join(path, "/"), sender, why));
    net_driver->note_refusal(sender);
}

void RPCSystem::execute_rpc(const ItemPath& path, const std::string& function, wire::Reader& reader, int sender)
{
    com::Folder* root = com::root();
    com::ContextItem* item = root ? root->locate(path) : nullptr;
    if (!item)
        return;
    // The owner check precedes the function lookup, so a peer that does not own the item gets the
    // same answer whether or not the function exists.
    if (!check_owner(sender, *item)) {
        refuse(sender, path, function, "not the item's owner");
        return;
    }
    auto& functions = item->functions();
    auto found = functions.find(function);
    if (found == functions.end())
        return;
    if (!is_allowed(item, function)) {
        refuse(sender, path, function, "not allowed for remote calls");
        return;
    }
    // A copy: the function may replace its own table entry.
    const Function called = found->second;
    Arguments arguments;
    arguments.reserve(called.signature.size() + 1);
    // The function receives the sender as its first argument, ahead of those in the signature. The
    // number is the one handed in with the message, not one read from its bytes.
    arguments.push_back(std::make_shared<ValueINT>(sender));
    for (const Type type : called.signature) {
        ValuePtr value = deserialize_value(reader);
        // The reader's error is tested first, so the value is looked at only after a successful
        // read. One bad argument ends the call: the function runs with a full, matching list or
        // not at all.
        if (reader.error() || value->type() != type)
            return;
        arguments.push_back(std::move(value));
    }
    if (called.call)
        called.call(arguments);
}

// Peer 0, the id under which a client knows its server, passes at once. An item without an "owner"
// function passes too, and the allow list still decides afterwards. Otherwise the reported owner
// must equal the sender: owner 3 lets peer 3 through and stops peer 4.
bool RPCSystem::check_owner(int sender, com::ContextItem& item)
{
    if (sender == 0)
        return true;
    auto& functions = item.functions();
    auto found = functions.find("owner");
    if (found == functions.end())
        return true;
    const Function owner = found->second;
    // The owner function answers by writing into this argument, which stays reachable through the
    // shared pointer after the call. If it writes nothing, the 0 left here matches no sender,
    // since peer 0 has already returned above.
    auto id = std::make_shared<ValueUINT>(0u);
    Arguments arguments{id};
    try {
        if (!owner.call)
            return false;
        owner.call(arguments);
    } catch (const std::exception&) {
        // An "owner" that cannot answer owns nothing a peer may use.
        return false;
    }
    return id->value == static_cast<std::uint32_t>(sender);
}

} // namespace net
