#include "net/context_id_table.hpp"

namespace net {

ContextIdTable::ContextIdTable() : com::Library(default_name()) {}
ContextIdTable::~ContextIdTable() noexcept(false) = default;
void ContextIdTable::broadcast_new_ids() {}
void ContextIdTable::send_tables(int) {}
void ContextIdTable::clear_new_ids() {}
void ContextIdTable::on_path_ids_message(int, wire::Reader&) {}
void ContextIdTable::on_name_ids_message(int, wire::Reader&) {}

} // namespace net
