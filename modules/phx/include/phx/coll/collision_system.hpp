#pragma once
// The physics service that answers, per world, which colliders touch now and which a ray
// crosses. It owns three broad and three narrow detectors below "collision_detectors" and
// remembers for every world it has seen which of them serve it. Each detection replaces the
// world's "collisions" file; erasing the world ends its registration.

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "com/system.hpp"
#include "math/geometry/queries.hpp"
#include "math/geometry/ray.hpp"
#include "phx/coll/broad/broad_detector.hpp"
#include "phx/coll/collision_info.hpp"
#include "phx/coll/collisions_file.hpp"
#include "phx/coll/narrow/narrow_detector.hpp"
#include "phx/coll/raycast.hpp"

namespace com {
class Folder;
}

namespace phx::coll {

class CollisionSystem final : public com::System {
public:
    static inline const std::string item_name = "collision_system.lib";
    static inline const std::string detectors_folder = "collision_detectors";
    static inline const std::string broad_folder_name = "broad";
    static inline const std::string narrow_folder_name = "narrow";

    using Callback = std::function<void(const CollisionInfo&)>;

    CollisionSystem();
    ~CollisionSystem() noexcept(false) override;

    // Creates the detectors below "collision_detectors".
    void initialize() override;
    // Unregisters every world first.
    void release() override;
    // A registered world folder went.
    void on_erase(com::ContextItem* item) override;

    void register_world(com::Folder* world);
    void unregister_world(com::Folder* world);
    // Registers the world again: its broad structure and the narrow pair cache start afresh,
    // with the current settings.
    void clear_cache(com::Folder* world);
    bool is_registered(const com::Folder* world) const { return worlds_.count(const_cast<com::Folder*>(world)) > 0; }

    // One detection; true when at least one pair collided. The callback may be empty.
    bool detect(com::Folder* world, const Callback& callback);
    // Adds the ray's hits, t on the given ray; an empty layer set means every layer.
    bool raycast(com::Folder* world, const geometry::Ray& ray, RayCastResult& result,
                 std::set<std::uint64_t> layers = {});
    // Always by GJK, whatever detector the colliders' world uses.
    bool distance_query(Collider* a, Collider* b, geometry::ClosestPoints& out);

    // One detection reports at most this many colliding pairs, the first in pair order (each
    // pair's contacts are bounded by its routine and its manifold keeps four): a pile of bodies
    // in one spot then costs the solver a bounded number of rows.
    static constexpr std::size_t max_collisions_per_step = 16384;

    // The lines said where a detection stopped at the cap, once a world, oldest first.
    const std::vector<std::string>& reports() const { return reports_; }

    std::vector<CollidersPair> pairs(com::Folder* world) const;
    std::vector<CollisionInfo> collisions(com::Folder* world) const;
    // The world must be registered.
    BroadDetector* broad_detector(com::Folder* world) const;
    NarrowDetector* narrow_detector(com::Folder* world) const;
    NarrowDetector* narrow_detector(NarrowKind kind) const { return narrow_[static_cast<std::size_t>(kind)]; }
    BroadDetector* broad_detector(BroadKind kind) const { return broad_[static_cast<std::size_t>(kind)]; }
    CollisionsFile* collisions_file(com::Folder* world) const;

    // For worlds registered (or re-registered by detection) from now on.
    BroadKind broad_kind() const { return broad_kind_; }
    NarrowKind narrow_kind() const { return narrow_kind_; }
    bool use_primitive_tests() const { return use_primitive_tests_; }
    void set_broad_kind(BroadKind kind) { broad_kind_ = kind; }
    void set_narrow_kind(NarrowKind kind) { narrow_kind_ = kind; }
    void set_use_primitive_tests(bool value) { use_primitive_tests_ = value; }

private:
    using Kinds = std::pair<BroadKind, NarrowKind>;

    // The primitive routine or the world's narrow detector for one pair, lower kind first.
    bool collide(const Kinds& kinds, Collider* a, Collider* b, CollisionInfo& info);
    // The new, empty "collisions" file of the world.
    CollisionsFile* renew_collisions_file(com::Folder* world);
    // One collider's hits on the ray, t on the ray.
    bool raycast_collider(Collider* collider, const geometry::Ray& ray, const geometry::Ray& section,
                          RayCastResult& out);

    void report_cap(const com::Folder* world, std::size_t unexamined);

    std::unordered_map<com::Folder*, Kinds> worlds_;
    // Worlds already told that a detection stopped at the cap.
    std::unordered_set<const com::Folder*> capped_worlds_;
    std::vector<std::string> reports_;
    com::Folder* broad_folder_ = nullptr;
    com::Folder* narrow_folder_ = nullptr;
    std::array<BroadDetector*, 3> broad_{};
    std::array<NarrowDetector*, 3> narrow_{};
    BroadKind broad_kind_ = BroadKind::AABB_TREE;
    NarrowKind narrow_kind_ = NarrowKind::GJK;
    bool use_primitive_tests_ = true;
};

} // namespace phx::coll
