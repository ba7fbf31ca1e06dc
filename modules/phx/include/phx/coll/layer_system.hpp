#pragma once

// The module's default collision matrix and, on request, one matrix per world. A world's
// registration goes with its matrix or its folder.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/system.hpp"
#include "phx/coll/collision_matrix.hpp"

namespace com {
class Folder;
}

namespace phx::coll {

class Collider;

class LayerSystem : public com::System {
public:
    static inline const std::string item_name = "layer_system.lib";

    LayerSystem();
    ~LayerSystem() noexcept(false) override;

    void initialize() override;
    void release() override;
    void on_erase(com::ContextItem* item) override;

    // The world must have no matrix yet and no child "collision_matrix".
    CollisionMatrix* insert_collision_matrix(com::Folder* world);
    // A matrix already in the world (a copy's) serves it from now on.
    void adopt_collision_matrix(com::Folder* world, CollisionMatrix* matrix);
    std::size_t erase_collision_matrix(com::Folder* world);
    // The world's own matrix, else the default one (also for a null world).
    CollisionMatrix* collision_matrix(const com::Folder* world) const;
    CollisionMatrix* default_matrix() const { return default_; }
    bool has_matrix(const com::Folder* world) const { return matrices_.count(const_cast<com::Folder*>(world)) > 0; }

    void enable_collision(std::uint64_t a, std::uint64_t b, const com::Folder* world);
    void enable_collision(std::uint64_t a, const std::vector<std::uint64_t>& layers, const com::Folder* world);
    void enable_collision(std::uint64_t a, const com::Folder* world);
    void disable_collision(std::uint64_t a, std::uint64_t b, const com::Folder* world);
    void disable_collision(std::uint64_t a, const std::vector<std::uint64_t>& layers, const com::Folder* world);
    void disable_collision(std::uint64_t a, const com::Folder* world);
    bool collides(std::uint64_t a, std::uint64_t b, const com::Folder* world) const;
    void set_override(Collider* a, Collider* b, bool value, const com::Folder* world);
    std::size_t erase_override(Collider* a, Collider* b, const com::Folder* world);
    void clear_overrides(const com::Folder* world);

    // Both colliders must lie in the same world; answered by that world's matrix. Allocates
    // nothing.
    bool should_collide(const Collider* a, const Collider* b) const;

private:
    void drop(com::Folder* world);

    CollisionMatrix* default_ = nullptr;
    std::unordered_map<com::Folder*, CollisionMatrix*> matrices_;
};

} // namespace phx::coll
