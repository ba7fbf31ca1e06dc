#pragma once

// The net module: its boot and shutdown, and the index through which the network parts reach
// each other. The index is built from the tree on first use after a boot, and again whenever
// the current root changes (two peers in one process keep two trees); the shutdown clears it.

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
