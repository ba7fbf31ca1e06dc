#include "net/rpc_system.hpp"

namespace net {

RPCSystem::RPCSystem() : com::Library(default_name()) {}
RPCSystem::~RPCSystem() noexcept(false) = default;
void RPCSystem::on_rpc_message(int, wire::Reader&) {}

} // namespace net
