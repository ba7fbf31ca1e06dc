#pragma once

// Calls of reflected functions on another peer.

#include <string>

#include "com/library.hpp"
#include "net/wire/reader.hpp"

namespace net {

class RPCSystem : public com::Library {
public:
    static std::string default_name() { return "rpc_system.lib"; }
    RPCSystem();
    ~RPCSystem() noexcept(false) override;

    void on_rpc_message(int sender, wire::Reader& reader);

    com::ContextItem* clone() override { return nullptr; }
};

} // namespace net
