// Boot and shutdown of the net module, its index and accessors.

#include "net/index.hpp"

#include <optional>

#include "com/folder.hpp"
#include "net/config.hpp"
#include "net/context_id_table.hpp"
#include "net/driver.hpp"
#include "net/interpolators.hpp"
#include "net/rpc_system.hpp"
#include "net/systems/dead_reckoning_system.hpp"
#include "net/systems/interpolation_system.hpp"
#include "net/systems/lag_compensation_system.hpp"
#include "net/systems/prediction_system.hpp"
#include "net/systems/replication_system.hpp"
#include "utils/assumptions.hpp"

namespace net {

namespace {

// The index and the root it was built from: a boot, a shutdown or another current root makes
// it stale. The root is held weakly, so that a new root at a freed root's address is not taken
// for it.
std::optional<Index> the_index;
com::ItemRef indexed_root;

// Looks a service up under its type's default name, so a renamed item is not found. A missing
// folder gives null rather than a crash, which leaves the check to the constructor's assumption.
template <typename T>
T* item(com::Folder* folder)
{
    return folder ? folder->find<T>(T::default_name()) : nullptr;
}

} // namespace

// Collects the whole set in one go and expects it to be complete: an index cannot be built before
// boot has added everything, nor once shutdown has begun to erase.
Index::Index(com::Folder* root)
{
    folder = root ? root->find<com::Folder>(folder_name()) : nullptr;
    driver = item<Driver>(folder);
    context_id_table = item<ContextIdTable>(folder);
    rpc_system = item<RPCSystem>(folder);
    replication_system = item<ReplicationSystem>(folder);
    config = item<Config>(folder);
    interpolators = item<Interpolators>(folder);
    interpolation_system = item<InterpolationSystem>(folder);
    dead_reckoning_system = item<DeadReckoningSystem>(folder);
    lag_compensation_system = item<LagCompensationSystem>(folder);
    prediction_system = item<PredictionSystem>(folder);
    ASSUMPTION(folder && driver && context_id_table && rpc_system && replication_system && config && interpolators &&
               interpolation_system && dead_reckoning_system && lag_compensation_system && prediction_system);
}

// Returns the cached index, or builds a new one when there is none, the indexed root has died or
// another root is current. Switching between two trees therefore rebuilds it at each switch. The
// reference and the pointers in it hold only until the next rebuild or forget_index, so they
// should not be stored.
Index& Index::instance()
{
    com::Folder* root = com::root();
    if (!the_index || !indexed_root || indexed_root.get() != root) [[unlikely]] {
        // Emptied first and marked with its root last: if building throws, no half-valid index
        // remains and the next call tries again.
        the_index.reset();
        the_index.emplace(root);
        indexed_root = root->ref();
    }
    return *the_index;
}

void detail::forget_index() noexcept
{
    the_index.reset();
    indexed_root.reset();
}

// Adds the services but does not build the index; the first accessor call does that through the
// current root, so this root must be the current one by then.
void boot(com::Folder* root)
{
    detail::forget_index();
    auto* folder = root->push_back<com::Folder>(Index::folder_name());
    folder->push_back<Config>();
    folder->push_back<Driver>();
    folder->push_back<ContextIdTable>();
    folder->push_back<RPCSystem>();
    folder->push_back<ReplicationSystem>();
    folder->push_back<Interpolators>();
    folder->push_back<InterpolationSystem>();
    folder->push_back<DeadReckoningSystem>();
    folder->push_back<LagCompensationSystem>();
    folder->push_back<PredictionSystem>();
}

// Does nothing more if the folder is not there, so it can be called again.
void shutdown(com::Folder* root)
{
    detail::forget_index();
    auto* folder = root->find<com::Folder>(Index::folder_name());
    if (!folder)
        return;
    // The exact reverse of the order in boot. The driver goes after the systems and the id table,
    // which is why its destructor must not use them.
    for (const std::string& name :
         {PredictionSystem::default_name(), LagCompensationSystem::default_name(), DeadReckoningSystem::default_name(),
          InterpolationSystem::default_name(), Interpolators::default_name(), ReplicationSystem::default_name(),
          RPCSystem::default_name(), ContextIdTable::default_name(), Driver::default_name(), Config::default_name()})
        folder->erase(name);
    root->erase(folder);
    // Once more, in case something asked for the index during the erasing; it would hold pointers
    // to items that are gone.
    detail::forget_index();
}

// Like the accessors below, checks the current root on each call, so the answer follows a change
// of root.
Driver* driver() { return Index::instance().driver; }
Config* config() { return Index::instance().config; }
ContextIdTable* context_id_table() { return Index::instance().context_id_table; }
RPCSystem* rpc_system() { return Index::instance().rpc_system; }
ReplicationSystem* replication_system() { return Index::instance().replication_system; }
Interpolators* interpolators() { return Index::instance().interpolators; }
InterpolationSystem* interpolation_system() { return Index::instance().interpolation_system; }
DeadReckoningSystem* dead_reckoning_system() { return Index::instance().dead_reckoning_system; }
LagCompensationSystem* lag_compensation_system() { return Index::instance().lag_compensation_system; }
PredictionSystem* prediction_system() { return Index::instance().prediction_system; }

} // namespace net
