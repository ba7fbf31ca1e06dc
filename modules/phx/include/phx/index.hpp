#pragma once

// The phx module: its boot and shutdown, and the index through which the physics parts reach
// the module's services.

namespace com {
class Folder;
}

namespace utils {
class CacheSystem;
}

namespace phx {

class BodySystem;
class WorldSystem;
class Timer;

namespace coll {
class CollisionSystem;
class LayerSystem;
} // namespace coll

namespace dyn {
class JointSystem;
class MaterialSystem;
class RigidBodySimulator;
} // namespace dyn

// Non-owning pointers; an item that is missing (or of another class) is null.
struct Index {
    com::Folder* phx = nullptr;
    BodySystem* body_system = nullptr;
    WorldSystem* world_system = nullptr;
    dyn::JointSystem* joint_system = nullptr;
    dyn::RigidBodySimulator* rigid_body_simulator = nullptr;
    Timer* timer = nullptr;
    coll::LayerSystem* layer_system = nullptr;
    coll::CollisionSystem* collision_system = nullptr;
    utils::CacheSystem* cache_system = nullptr;
    dyn::MaterialSystem* material_system = nullptr;
};

// Creates "phx" last in the root and fills it with the module's services in their order.
Index& boot(com::Folder* root);
// Erases the services in reverse dependence, then "phx" with whatever is left in it.
void shutdown(com::Folder* root);

// Built from the tree on first use after a boot; every boot builds it anew and the shutdown
// clears it, so one process can boot the module many times.
Index& index();

BodySystem* get_body_system();
WorldSystem* get_world_system();
coll::CollisionSystem* get_collision_system();
coll::LayerSystem* get_layer_system();
dyn::JointSystem* get_joint_system();
dyn::MaterialSystem* get_material_system();
dyn::RigidBodySimulator* get_rigid_body_simulator();
Timer* get_timer();
utils::CacheSystem* get_cache_system();

} // namespace phx
