/*
 * Chooses the collision matrix that applies to a world and forwards layer and override settings to
 * it. Worlds with a matrix of their own are listed in matrices_; all others share default_, which
 * lives in the system's own folder. The system registers for the erasure of both the world and its
 * matrix, and drop undoes the entry and both registrations together.
 */
#include "phx/coll/layer_system.hpp"

#include "com/folder.hpp"
#include "phx/coll/collider.hpp"
#include "phx/names.hpp"
#include "utils/assumptions.hpp"

namespace phx::coll {

LayerSystem::LayerSystem() : com::System(item_name, {"layer_system"}) {}

LayerSystem::~LayerSystem() noexcept(false) = default;

void LayerSystem::initialize()
{
    com::System::initialize();
    default_ = folder()->push_back<CollisionMatrix>();
}

void LayerSystem::release()
{
    while (!matrices_.empty())
        drop(matrices_.begin()->first);
    default_ = nullptr;
    com::System::release();
}

void LayerSystem::on_erase(com::ContextItem* item)
{
    for (const auto& [world, matrix] : matrices_) {
        // Losing either the world or its matrix ends the entry. drop invalidates the loop's
        // iterator, hence the immediate return.
        if (item == world || item == matrix) {
            drop(world);
            return;
        }
    }
}

void LayerSystem::drop(com::Folder* world)
{
    // An unknown world is left alone, which lets adopt_collision_matrix call this without checking
    // first.
    auto it = matrices_.find(world);
    if (it == matrices_.end())
        return;
    world->unregister_on_erase(this);
    it->second->unregister_on_erase(this);
    matrices_.erase(it);
}

CollisionMatrix* LayerSystem::insert_collision_matrix(com::Folder* world)
{
    ASSUMPTION(world != nullptr && matrices_.count(world) == 0);
    ASSUMPTION(!world->contains(names::collision_matrix));
    auto* matrix = world->push_back<CollisionMatrix>();
    adopt_collision_matrix(world, matrix);
    return matrix;
}

void LayerSystem::adopt_collision_matrix(com::Folder* world, CollisionMatrix* matrix)
{
    ASSUMPTION(world != nullptr && matrix != nullptr && matrix->folder() == world);
    // emplace would keep an existing entry, so the old one must go first, along with its
    // registrations.
    drop(world);
    matrices_.emplace(world, matrix);
    // The registration must not outlive the matrix or the world.
    world->register_on_erase(this);
    matrix->register_on_erase(this);
}

std::size_t LayerSystem::erase_collision_matrix(com::Folder* world)
{
    auto it = matrices_.find(world);
    ASSUMPTION(it != matrices_.end());
    ASSUMPTION(world->contains(names::collision_matrix));
    // Read before drop, which erases the entry it points to. Dropping before the erase also means
    // the system is no longer registered when the matrix goes.
    CollisionMatrix* matrix = it->second;
    drop(world);
    world->erase(matrix);
    return 1;
}

CollisionMatrix* LayerSystem::collision_matrix(const com::Folder* world) const
{
    if (world != nullptr) {
        auto it = matrices_.find(const_cast<com::Folder*>(world));
        if (it != matrices_.end())
            return it->second;
    }
    // Settings made for a null world or one without its own matrix therefore change the default,
    // and with it every other world that falls back to it.
    return default_;
}

void LayerSystem::enable_collision(std::uint64_t a, std::uint64_t b, const com::Folder* world)
{
    collision_matrix(world)->enable_collision(a, b);
}
void LayerSystem::enable_collision(std::uint64_t a, const std::vector<std::uint64_t>& layers, const com::Folder* world)
{
    collision_matrix(world)->enable_collision(a, layers);
}
void LayerSystem::enable_collision(std::uint64_t a, const com::Folder* world)
{
    collision_matrix(world)->enable_collision(a);
}
void LayerSystem::disable_collision(std::uint64_t a, std::uint64_t b, const com::Folder* world)
{
    collision_matrix(world)->disable_collision(a, b);
}
void LayerSystem::disable_collision(std::uint64_t a, const std::vector<std::uint64_t>& layers, const com::Folder* world)
{
    collision_matrix(world)->disable_collision(a, layers);
}
void LayerSystem::disable_collision(std::uint64_t a, const com::Folder* world)
{
    collision_matrix(world)->disable_collision(a);
}
bool LayerSystem::collides(std::uint64_t a, std::uint64_t b, const com::Folder* world) const
{
    return collision_matrix(world)->collides(a, b);
}
void LayerSystem::set_override(Collider* a, Collider* b, bool value, const com::Folder* world)
{
    // The override counts only where should_collide picks this same matrix: one stored in the
    // default has no effect in a world with its own matrix.
    collision_matrix(world)->set_override(a, b, value);
}
std::size_t LayerSystem::erase_override(Collider* a, Collider* b, const com::Folder* world)
{
    return collision_matrix(world)->erase_override(a, b);
}
void LayerSystem::clear_overrides(const com::Folder* world) { collision_matrix(world)->clear_overrides(); }

bool LayerSystem::should_collide(const Collider* a, const Collider* b) const
{
    const com::Folder* body_a = a->body_folder();
    const com::Folder* body_b = b->body_folder();
    // Bodies side by side share their world; only bodies in different folders walk up to it.
    const bool side_by_side = body_a && body_b && body_a->folder() == body_b->folder();
    // Both colliders must belong to one world, since the matrix is looked up from a's world alone.
    // For bodies in the same folder the short circuit spares both world() calls.
    ASSUMPTION(side_by_side || a->world() == b->world());
    // With no world matrices the default is the only choice, so the world need not be looked up.
    if (matrices_.empty())
        return default_->should_collide(a, b);
    return collision_matrix(a->world())->should_collide(a, b);
}

} // namespace phx::coll
