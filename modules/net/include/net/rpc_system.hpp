#pragma once

// Calls of reflected functions on another peer. A call names the item by path id and the
// function by name id and carries one value per declared parameter; the receiver finds the item
// and calls the function with the sender's peer id in front of the arguments.
//
// Peers may call only what local code has allowed: a function is callable from a peer once it
// was allowed for that item (natively or through the reflected "allow_remote_call"); nothing is
// allowed by default and the system's own functions can never be. The item's "owner" check
// stays on top of that. Refused calls are dropped with a log line; the wire is unchanged.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/library.hpp"
#include "com/reflection/value.hpp"
#include "net/context_id_table.hpp"
#include "net/detail/allow_list.hpp"
#include "net/wire/reader.hpp"

namespace net {

struct RpcPacket {
    std::vector<std::uint8_t> bytes; // empty when the call does not fit the function
    std::size_t length = 0;
    std::uint32_t object_id = 0;
    std::uint32_t function_id = 0;
};

class RPCSystem : public com::Library {
public:
    static std::string default_name() { return "rpc_system.lib"; }
    static constexpr std::size_t initial_packet_size = 1024;

    RPCSystem();
    ~RPCSystem() noexcept(false) override;

    void register_functions() override;

    // Target -1 is every connected peer. A null item throws "[RPCSystem] Cannot create RPC
    // packet"; a call that does not fit the function, or an argument holding no value, sends
    // nothing (the latter with a log line).
    void call_remote(com::ContextItem* item, const std::string& function, int target, bool reliable,
                     const std::vector<com::Reflection::ValuePtr>& arguments);
    RpcPacket create_rpc_packet(com::ContextItem* item, const std::string& function,
                                const std::vector<com::Reflection::ValuePtr>& arguments);

    void on_rpc_message(int sender, wire::Reader& reader);
    void execute_rpc(const ItemPath& path, const std::string& function, wire::Reader& reader, int sender);
    bool check_owner(int sender, com::ContextItem& item);

    // The allow-list. Allowing a function of this system fails an assumption check: it would
    // hand peers the list itself.
    void allow(com::ContextItem* item, const std::string& function);
    void disallow(com::ContextItem* item, const std::string& function);
    bool is_allowed(const com::ContextItem* item, std::string_view function) const;
    std::uint64_t refused_calls() const noexcept { return refused_calls_; }

    com::ContextItem* clone() override { return nullptr; }

private:
    void refuse(int sender, const ItemPath& path, const std::string& function, const char* why);

    detail::AllowList allowed_;
    std::uint64_t refused_calls_ = 0;
};

} // namespace net
