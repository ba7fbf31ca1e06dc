#pragma once

// 32-bit ids of item paths and of function and property names, kept with their texts, so that
// messages name items and functions by id.

#include <string>

#include "com/library.hpp"
#include "net/wire/reader.hpp"

namespace net {

class ContextIdTable : public com::Library {
public:
    static std::string default_name() { return "context_id_table.lib"; }
    ContextIdTable();
    ~ContextIdTable() noexcept(false) override;

    void broadcast_new_ids();
    void send_tables(int client);
    void clear_new_ids();
    void on_path_ids_message(int sender, wire::Reader& reader);
    void on_name_ids_message(int sender, wire::Reader& reader);

    com::ContextItem* clone() override { return nullptr; }
};

} // namespace net
