#pragma once

// The net module: its boot and shutdown, and the index through which the network parts reach
// each other. The index is built from the tree on first use after a boot, and again whenever
// the current root changes (two peers in one process keep two trees); the shutdown clears it.
//
// How net fails, everywhere in the module:
// - Input from outside (a peer's bytes, ids and budgets; a peer not allowed to call or set
//   something; a packet too large; an address that does not parse) is refused with a result,
//   never with an exception: `SendResult` for sends, `Refusal` for the rest, which a
//   `wire::Reader` keeps from its first fault on and which id handlers return; a socket's start
//   answers false. The driver drops what was refused, counts it against the peer and logs it.
// - A request of this peer's own that the byte form cannot carry (a text, path or value code
//   beyond it, a hash collision, a call on no item) throws `net::Error`, the module's one error
//   type, holding its `Refusal`; a value code without a form met while decoding throws it too,
//   and the driver turns it into a dropped message. Where the caller can go on without the
//   request, the same refusal comes back as a result instead (`write_value`; `wire::path_fits`
//   tests first).
// - A broken promise of the caller (a programming error) fails the checks of
//   utils/assumptions.hpp (ASSUMPTION, INVARIANT).
// - What an item's own reflected function throws is caught where net calls it; the item is
//   dropped from the system that called it, with a log line.
// Every line net writes goes through detail/log.hpp: "[net] <text>", rate-limited per peer.

#include <string>

namespace com {
class Folder;
}

namespace net {

struct Config;
class Driver;
class ContextIdTable;
class RPCSystem;
class ReplicationSystem;
class Interpolators;
class InterpolationSystem;
class DeadReckoningSystem;
class LagCompensationSystem;
class PredictionSystem;

// Creates "net" last in the root with, in order: config, driver, context id table, RPC
// system, replication system, interpolators, interpolation, dead reckoning, lag compensation
// and prediction.
void boot(com::Folder* root);
// Erases them in reverse order, then "net"; "updaters/net" stays (its links lose their targets).
void shutdown(com::Folder* root);

struct Index {
    static std::string folder_name() { return "net"; }
    // The index of the current root; fails with an assumption failure when one of the ten
    // items (or the folder) is missing or of another class.
    static Index& instance();

    explicit Index(com::Folder* root);

    com::Folder* folder = nullptr;
    Driver* driver = nullptr;
    ContextIdTable* context_id_table = nullptr;
    RPCSystem* rpc_system = nullptr;
    ReplicationSystem* replication_system = nullptr;
    Config* config = nullptr;
    Interpolators* interpolators = nullptr;
    InterpolationSystem* interpolation_system = nullptr;
    DeadReckoningSystem* dead_reckoning_system = nullptr;
    LagCompensationSystem* lag_compensation_system = nullptr;
    PredictionSystem* prediction_system = nullptr;
};

Driver* driver();
Config* config();
ContextIdTable* context_id_table();
RPCSystem* rpc_system();
ReplicationSystem* replication_system();
Interpolators* interpolators();
InterpolationSystem* interpolation_system();
DeadReckoningSystem* dead_reckoning_system();
LagCompensationSystem* lag_compensation_system();
PredictionSystem* prediction_system();

namespace detail {
// Drops the index without touching the tree.
void forget_index() noexcept;
} // namespace detail

} // namespace net
