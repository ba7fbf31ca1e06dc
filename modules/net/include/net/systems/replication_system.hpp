#pragma once

// Server-side replication of registered item properties to the clients. Its sampling and
// sending is not built yet: the driver already calls it in every server step, and received
// replication messages are dropped.

#include <string>

#include "com/library.hpp"
#include "net/wire/reader.hpp"

namespace net {

class ReplicationSystem : public com::Library {
public:
    static std::string default_name() { return "replication_system.lib"; }
    ReplicationSystem();
    ~ReplicationSystem() noexcept(false) override;

    void send_updates();
    void on_replication_message(int sender, wire::Reader& reader);

    com::ContextItem* clone() override { return nullptr; }
};

} // namespace net
