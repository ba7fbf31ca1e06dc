#pragma once

// A broad phase: the candidate pairs of a world whose boxes overlap and the colliders whose
// boxes a ray crosses. Colliders reach it through two caches in the world folder: the clean
// colliders (current boxes, finite) and the dirty ones, which wait for update_dirty. The
// derived phases follow the clean cache through the three collider notifications.
//
// The collision system unregisters a world before or when the world folder goes.

#include <string>
#include <unordered_map>
#include <vector>

#include "com/item_ref.hpp"
#include "com/library.hpp"
#include "math/geometry/ray.hpp"
#include "phx/coll/collider.hpp"
#include "phx/coll/colliders_pair.hpp"
#include "phx/coll/raycast.hpp"
#include "phx/names.hpp"
#include "utils/file_cache.hpp"

namespace com {
class Folder;
}

namespace phx::coll {

// Index of a broad detector in the collision system's table.
enum class BroadKind : int { SWEEP_AND_PRUNE = 0, AABB_TREE = 1, BRUTE = 2 };

class BroadDetector : public com::Library {
public:
    using ColliderCache = utils::FileCache<Collider>;

    // The item name is the detector name followed by ".lib".
    explicit BroadDetector(const std::string& detector_name);
    ~BroadDetector() noexcept(false) override;

    // Right after update_dirty refreshed the collider.
    virtual void on_collider_changed(com::Folder* world, Collider* collider);
    // The collider entered the clean cache.
    virtual void on_collider_inserted(com::Folder* world, Collider* collider);
    // The collider left the clean cache: it became dirty, or it left the world.
    virtual void on_collider_erased(com::Folder* world, Collider* collider);
    // The collider left the dirty cache without entering the clean one: it left the world, or
    // its pose is not finite. Whatever the phase kept of it must go.
    virtual void on_collider_left(com::Folder* world, Collider* collider);

    // Fills the list with the pairs whose tight boxes overlap, but for pairs of two colliders at
    // rest; true when it is not empty.
    virtual bool detect(com::Folder* world, std::vector<CollidersPair>& pairs) = 0;
    // Adds, for every clean collider whose tight box the segment touches, the segment's hits on
    // that box; true when the result holds any hit.
    virtual bool raycast(com::Folder* world, const geometry::Ray& ray, RayCastResult& result) = 0;

    // Around a burst of insertions (a registration, one update_dirty): a phase may gather the
    // colliders that enter and place them together at the end. Nested bursts end at the outer.
    virtual void begin_inserts(com::Folder* world);
    virtual void end_inserts(com::Folder* world);

    virtual void register_world(com::Folder* world);
    virtual void unregister_world(com::Folder* world);

    // Refreshes every dirty collider of the world.
    void update_dirty(com::Folder* world);
    bool has_world(const com::Folder* world) const;
    void reset_world(com::Folder* world);
    // Null once the cache has gone with its world folder.
    ColliderCache* colliders(const com::Folder* world) const;
    ColliderCache* dirty_colliders(const com::Folder* world) const;
    // In the world's clean cache now.
    bool is_clean(const com::Folder* world, const Collider* collider) const;

    // The segment's hits on the collider's tight box. An end of the segment that lies in the box
    // is a hit too (without a face, so with a zero normal): a segment wholly inside a box is
    // still reported and the exact test still runs. False when the segment misses the box.
    static bool add_box_hits(Collider* collider, const geometry::Ray& ray, RayCastResult& result);

private:
    struct Caches {
        ColliderCache* clean = nullptr;
        ColliderCache* dirty = nullptr;
        com::ItemRef clean_ref;
        com::ItemRef dirty_ref;
    };
    std::unordered_map<const com::Folder*, Caches> worlds_;
};

} // namespace phx::coll
