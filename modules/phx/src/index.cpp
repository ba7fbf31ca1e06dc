// Boot and shutdown of the phx module and its index.

#include "phx/index.hpp"

#include <string>

#include "com/folder.hpp"
#include "phx/coll/collision_matrix.hpp"
#include "phx/coll/collision_system.hpp"
#include "phx/coll/layer_system.hpp"
#include "phx/body_system.hpp"
#include "phx/dyn/joint_system.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/names.hpp"
#include "phx/step_runner.hpp"
#include "phx/timer.hpp"
#include "phx/world_system.hpp"
#include "utils/cache_system.hpp"

namespace phx {

namespace {

Index the_index;
// Kept apart from the pointers because a build that finds no phx folder still counts as built. Its
// null entries are then handed out until boot() or shutdown() clears the flag.
bool index_built = false;

// A null folder gives null, so without a phx folder the system entries of the index all end up
// null instead of failing.
template <typename T>
T* child(com::Folder* folder, const std::string& name)
{
    return folder ? folder->find<T>(name) : nullptr;
}

void build_index(com::Folder* root)
{
    the_index = Index{};
    com::Folder* phx = root ? root->find<com::Folder>(names::phx_folder) : nullptr;
    the_index.phx = phx;
    the_index.body_system = child<BodySystem>(phx, BodySystem::item_name);
    the_index.world_system = child<WorldSystem>(phx, WorldSystem::item_name);
    the_index.joint_system = child<dyn::JointSystem>(phx, dyn::JointSystem::item_name);
    the_index.rigid_body_simulator = child<dyn::RigidBodySimulator>(phx, dyn::RigidBodySimulator::item_name);
    the_index.timer = child<Timer>(phx, Timer::item_name);
    the_index.layer_system = child<coll::LayerSystem>(phx, coll::LayerSystem::item_name);
    the_index.collision_system = child<coll::CollisionSystem>(phx, coll::CollisionSystem::item_name);
    the_index.cache_system = child<utils::CacheSystem>(phx, utils::CacheSystem::item_name);
    the_index.material_system = child<dyn::MaterialSystem>(phx, dyn::MaterialSystem::item_name);
    index_built = true;
}

} // namespace

// Builds on first use from com::root() and returns the cached result afterwards. Items added to
// the phx folder later do not show up until the index is built again.
Index& index()
{
    if (!index_built)
        build_index(com::root());
    return the_index;
}

// These getters read the cached index and return null when the item was not found at build time,
// so callers have to check.
BodySystem* get_body_system() { return index().body_system; }
WorldSystem* get_world_system() { return index().world_system; }
coll::CollisionSystem* get_collision_system() { return index().collision_system; }
coll::LayerSystem* get_layer_system() { return index().layer_system; }
dyn::JointSystem* get_joint_system() { return index().joint_system; }
dyn::MaterialSystem* get_material_system() { return index().material_system; }
dyn::RigidBodySimulator* get_rigid_body_simulator() { return index().rigid_body_simulator; }
Timer* get_timer() { return index().timer; }
utils::CacheSystem* get_cache_system() { return index().cache_system; }

// Fills a new phx folder under root, which must not be null, and indexes it. The collision matrix
// is created here but has no index entry.
Index& boot(com::Folder* root)
{
    // An index() call made while the folder is being filled may cache a partial picture; the
    // build_index() at the end replaces it, using the root passed in.
    index_built = false;
    auto* phx = root->push_back<com::Folder>(names::phx_folder);
    phx->push_back<utils::CacheSystem>();
    phx->push_back<Timer>();
    phx->push_back<coll::CollisionMatrix>();
    phx->push_back<coll::LayerSystem>();
    phx->push_back<dyn::MaterialSystem>();
    phx->push_back<BodySystem>();
    phx->push_back<WorldSystem>();
    phx->push_back<dyn::JointSystem>();
    phx->push_back<coll::CollisionSystem>();
    phx->push_back<dyn::RigidBodySimulator>();
    register_step_runner_constructor();
    build_index(root);
    return the_index;
}

void shutdown(com::Folder* root)
{
    if (auto* phx = root->find<com::Folder>(names::phx_folder)) {
        // The step runner goes first, then the simulator and the systems in nearly the reverse of
        // their creation in boot(). The names are literals and must be kept in step with the
        // items' own names.
        for (const char* name : {"phx_step_runner", "rigid_body_simulator.lib", "collision_system.lib",
                                 "joint_system.lib", "world_system.lib", "body_system.lib", "material_system.lib",
                                 "layer_system.lib", "collision_matrix", "cache_system.lib", "phx_timer"})
            phx->erase(name);
        root->erase(phx);
    }
    // Reset after the erasing, so index() calls during teardown get the cached entries instead of
    // starting a rebuild.
    index_built = false;
    the_index = Index{};
}

} // namespace phx
