/*
 * Tracks the colliders of registered worlds in two caches, clean and dirty, and tells a derived
 * detector about changes through virtual hooks. Registering a world creates the caches, whose
 * callbacks call the hooks; update_dirty refreshes the dirty colliders and reports them as
 * changed. Insertions are bracketed by begin_inserts and end_inserts so that a detector can treat
 * them as one batch. The box-level ray test at the end serves the derived detectors.
 */
#include "phx/coll/broad/broad_detector.hpp"

#include <exception>

#include "com/folder.hpp"
#include "phx/index.hpp"
#include "utils/assumptions.hpp"
#include "utils/cache_system.hpp"

namespace phx::coll {

BroadDetector::BroadDetector(const std::string& detector_name) : com::Library(detector_name + names::lib_suffix) {}

BroadDetector::~BroadDetector() noexcept(false) = default;

// The hooks do nothing by default, so a detector that keeps no structure of its own need not
// override them.
void BroadDetector::on_collider_changed(com::Folder*, Collider*) {}
void BroadDetector::on_collider_inserted(com::Folder*, Collider*) {}
void BroadDetector::on_collider_erased(com::Folder*, Collider*) {}
void BroadDetector::on_collider_left(com::Folder*, Collider*) {}
void BroadDetector::begin_inserts(com::Folder*) {}
void BroadDetector::end_inserts(com::Folder*) {}

namespace {

// Ends the burst also when an insertion throws.
struct InsertBurst {
    BroadDetector& phase;
    com::Folder* world;
    InsertBurst(BroadDetector& phase, com::Folder* world) : phase(phase), world(world) { phase.begin_inserts(world); }
    // May throw, so a failure in end_inserts reaches the caller on the normal path. While another
    // exception is unwinding, a second one leaving the destructor would end the program, hence the
    // catch below.
    ~InsertBurst() noexcept(false)
    {
        if (std::uncaught_exceptions() == 0) {
            phase.end_inserts(world);
            return;
        }
        // The first failure is the one to report.
        try {
            phase.end_inserts(world);
        } catch (...) {
        }
    }
    InsertBurst(const InsertBurst&) = delete;
    InsertBurst& operator=(const InsertBurst&) = delete;
};

} // namespace

void BroadDetector::register_world(com::Folder* world)
{
    ASSUMPTION(world != nullptr && worlds_.count(world) == 0);
    utils::CacheSystem* caches = get_cache_system();
    ASSUMPTION(caches != nullptr);
    // Declared before the caches are made, so it is destroyed last: on success end_inserts runs
    // when the world is already in the map.
    const InsertBurst burst(*this, world);
    Caches entry;
    // The clean cache admits only finite boxes, so a collider with a pose that is not finite
    // stays out of every broad structure; a collider without a frame enters neither cache.
    entry.clean = caches->insert_file_cache<Collider>(
        names::colliders_cache, world, world, false,
        [](utils::IStorage*, Collider* collider) { return !collider->is_dirty() && collider->is_placed(); },
        [this, world](utils::IStorage*, Collider*& collider) { on_collider_inserted(world, collider); },
        [this, world](utils::IStorage*, Collider*& collider) { on_collider_erased(world, collider); });
    entry.clean_ref = entry.clean->ref();
    entry.dirty = caches->insert_file_cache<Collider>(
        names::colliders_dirty_cache, world, world, false,
        [](utils::IStorage*, Collider* collider) { return collider->is_dirty() && collider->frame() != nullptr; }, {},
        [this, world](utils::IStorage*, Collider*& collider) {
            // Leaving the dirty cache has two meanings. A collider that is now clean was just
            // refreshed and is not reported; one in neither cache has left. While the world is
            // being registered or unregistered, has_world is false and nothing is reported.
            if (has_world(world) && !is_clean(world, collider))
                on_collider_left(world, collider);
        });
    entry.dirty_ref = entry.dirty->ref();
    worlds_.emplace(world, std::move(entry));
}

void BroadDetector::unregister_world(com::Folder* world)
{
    ASSUMPTION(worlds_.count(world) > 0);
    // Out of the map first: the caches' last callbacks then see an unregistered world.
    worlds_.erase(world);
    utils::CacheSystem* caches = get_cache_system();
    ASSUMPTION(caches != nullptr);
    caches->erase_file_cache(world, names::colliders_cache);
    caches->erase_file_cache(world, names::colliders_dirty_cache);
}

void BroadDetector::update_dirty(com::Folder* world)
{
    ColliderCache* dirty = dirty_colliders(world);
    ASSUMPTION(dirty != nullptr);
    const InsertBurst burst(*this, world);
    dirty->for_each([this, world](Collider*& collider) {
        // Refreshed before the hook runs, so that the detector reads the new state.
        collider->refresh();
        on_collider_changed(world, collider);
    });
}

bool BroadDetector::has_world(const com::Folder* world) const { return worlds_.count(world) > 0; }

void BroadDetector::reset_world(com::Folder* world)
{
    // The world must be registered already, or the check in unregister_world fails.
    unregister_world(world);
    register_world(world);
}

BroadDetector::ColliderCache* BroadDetector::colliders(const com::Folder* world) const
{
    const Caches& entry = worlds_.at(world);
    // The raw pointer is handed out only while its reference is still valid; otherwise the caller
    // gets null. An unregistered world makes at() throw.
    return entry.clean_ref ? entry.clean : nullptr;
}

BroadDetector::ColliderCache* BroadDetector::dirty_colliders(const com::Folder* world) const
{
    const Caches& entry = worlds_.at(world);
    return entry.dirty_ref ? entry.dirty : nullptr;
}

bool BroadDetector::is_clean(const com::Folder* world, const Collider* collider) const
{
    // Uses find rather than at(), so a callback may ask about a world that is not in the map and
    // simply gets false.
    auto it = worlds_.find(world);
    if (it == worlds_.end() || !it->second.clean_ref)
        return false;
    return it->second.clean->contains(const_cast<Collider*>(collider));
}

// Adds the ray's hits on the collider's bounding box. A miss returns false and leaves the result
// untouched.
bool BroadDetector::add_box_hits(Collider* collider, const geometry::Ray& ray, RayCastResult& result)
{
    const AABB& box = collider->aabb();
    const auto span = box.segment_span(ray);
    if (!span)
        return false;
    geometry::RayHits hits = box.raycast(ray);
    // A segment that begins or ends inside the box has no surface crossing at that end, so the end
    // point itself is added with a zero normal. A segment wholly inside spans 0 to 1 and gets
    // both.
    if (span->first == 0.0f)
        hits.insert(geometry::RayHit{ray.origin(), 0.0f, glm::vec3(0.0f)});
    if (span->second == 1.0f)
        hits.insert(geometry::RayHit{ray.point_at(1.0f), 1.0f, glm::vec3(0.0f)});
    result.add(collider, hits);
    return true;
}

} // namespace phx::coll
