/*
 * Finds the colliding pairs of a world and casts rays into it, in two stages: a broad detector
 * proposes candidates, then a primitive test or a narrow detector settles each one. A world is
 * registered on first use together with the detector kinds selected at that moment, and detect
 * registers it again when the selection has changed. Detection results are written to a
 * CollisionsFile inside the world, from which the query methods read them back. Ray casts leave
 * that file alone and add their hits to the caller's result.
 */
#include "phx/coll/collision_system.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "com/folder.hpp"
#include "phx/coll/broad/aabb_tree.hpp"
#include "phx/coll/broad/broad_brute.hpp"
#include "phx/coll/broad/sweep_and_prune.hpp"
#include "phx/coll/colliders.hpp"
#include "phx/coll/layer_system.hpp"
#include "phx/coll/narrow/gjk.hpp"
#include "phx/coll/narrow/narrow_brute.hpp"
#include "phx/coll/narrow/primitive_contacts.hpp"
#include "phx/coll/narrow/vclip.hpp"
#include "phx/index.hpp"
#include "utils/assumptions.hpp"
#include "utils/context_utils.hpp"
#include "utils/log.hpp"

namespace phx::coll {

namespace {

constexpr float section_tolerance = 1e-5f;
constexpr float section_margin = 1e-3f;

} // namespace

CollisionSystem::CollisionSystem() : com::System(item_name, {detectors_folder}) {}

CollisionSystem::~CollisionSystem() noexcept(false) = default;

void CollisionSystem::initialize()
{
    com::System::initialize();
    broad_folder_ = folder()->push_back<com::Folder>(broad_folder_name);
    broad_[0] = broad_folder_->push_back<SweepAndPrune>();
    broad_[1] = broad_folder_->push_back<AABBTree>();
    broad_[2] = broad_folder_->push_back<BroadBrute>();
    narrow_folder_ = folder()->push_back<com::Folder>(narrow_folder_name);
    narrow_[0] = narrow_folder_->push_back<GJK>();
    narrow_[1] = narrow_folder_->push_back<VClip>();
    narrow_[2] = narrow_folder_->push_back<NarrowBrute>();
}

void CollisionSystem::release()
{
    // Each call removes its own entry, which ends the loop. This has to come before the base
    // release and the clearing of the pointers, because unregistering still calls the detectors.
    while (!worlds_.empty())
        unregister_world(worlds_.begin()->first);
    com::System::release();
    broad_folder_ = nullptr;
    narrow_folder_ = nullptr;
    broad_.fill(nullptr);
    narrow_.fill(nullptr);
}

void CollisionSystem::on_erase(com::ContextItem* item)
{
    if (auto* world = dynamic_cast<com::Folder*>(item); world != nullptr && is_registered(world)) {
        unregister_world(world);
        // A folder made later at the same address is another world, to be told on its own.
        capped_worlds_.erase(world);
    }
}

void CollisionSystem::register_world(com::Folder* world)
{
    ASSUMPTION(world != nullptr && !is_registered(world));
    const Kinds kinds{broad_kind_, narrow_kind_};
    // The kinds are stored with the world, so that later calls, unregistering included, reach the
    // detector that knows it even after another kind is selected.
    worlds_.emplace(world, kinds);
    broad_detector(kinds.first)->register_world(world);
    world->register_on_erase(this);
}

void CollisionSystem::unregister_world(com::Folder* world)
{
    ASSUMPTION(is_registered(world));
    const Kinds kinds = worlds_.at(world);
    broad_detector(kinds.first)->unregister_world(world);
    narrow_detector(kinds.second)->clear_cache();
    worlds_.erase(world);
    world->unregister_on_erase(this);
}

void CollisionSystem::clear_cache(com::Folder* world)
{
    ASSUMPTION(is_registered(world));
    // Registering anew also moves the world to the currently selected kinds.
    unregister_world(world);
    register_world(world);
}

BroadDetector* CollisionSystem::broad_detector(com::Folder* world) const
{
    ASSUMPTION(is_registered(world));
    return broad_detector(worlds_.at(world).first);
}

NarrowDetector* CollisionSystem::narrow_detector(com::Folder* world) const
{
    ASSUMPTION(is_registered(world));
    return narrow_detector(worlds_.at(world).second);
}

CollisionsFile* CollisionSystem::collisions_file(com::Folder* world) const
{
    // The world is searched on each call instead of keeping a pointer, since every detection
    // replaces the file. Null for a null world or one without a file, which pairs() and
    // collisions() turn into empty lists.
    return world != nullptr ? world->find<CollisionsFile>(CollisionsFile::item_name) : nullptr;
}

std::vector<CollidersPair> CollisionSystem::pairs(com::Folder* world) const
{
    CollisionsFile* file = collisions_file(world);
    return file != nullptr ? file->pairs() : std::vector<CollidersPair>{};
}

std::vector<CollisionInfo> CollisionSystem::collisions(com::Folder* world) const
{
    CollisionsFile* file = collisions_file(world);
    return file != nullptr ? file->collisions() : std::vector<CollisionInfo>{};
}

CollisionsFile* CollisionSystem::renew_collisions_file(com::Folder* world)
{
    if (CollisionsFile* old = collisions_file(world))
        world->erase(old);
    return world->push_back<CollisionsFile>();
}

bool CollisionSystem::collide(const Kinds& kinds, Collider* a, Collider* b, CollisionInfo& info)
{
    // The tests expect the lower kind first, as detect arranges it. A box given before a sphere
    // matches none of them and goes to the narrow detector, as does any pair with another kind.
    if (use_primitive_tests_) {
        const std::int32_t ka = a->kind();
        const std::int32_t kb = b->kind();
        if (ka == SPHERE && kb == SPHERE)
            return sphere_sphere(static_cast<SphereCollider*>(a), static_cast<SphereCollider*>(b), info);
        if (ka == SPHERE && kb == BOX)
            return sphere_box(static_cast<SphereCollider*>(a), static_cast<BoxCollider*>(b), info);
        if (ka == BOX && kb == BOX)
            return box_box(static_cast<BoxCollider*>(a), static_cast<BoxCollider*>(b), info);
    }
    return narrow_detector(kinds.second)->collision_query(a, b, info);
}

bool CollisionSystem::detect(com::Folder* world, const Callback& callback)
{
    if (!is_registered(world))
        register_world(world);
    // A change of kinds takes effect here, not when it is selected. The world must leave its old
    // detector first, as register_world accepts only an unregistered world.
    if (worlds_.at(world) != Kinds{broad_kind_, narrow_kind_}) {
        unregister_world(world);
        register_world(world);
    }
    const Kinds kinds = worlds_.at(world);
    BroadDetector* broad = broad_detector(kinds.first);
    broad->update_dirty(world);
    std::vector<CollidersPair> candidates;
    const bool any = broad->detect(world, candidates);
    // Always replaced, so that the file describes the last detection even when it found nothing.
    CollisionsFile* file = renew_collisions_file(world);
    if (!any)
        return false;
    // The broad phases keep their pairs in hashed sets: every run detects them in one order.
    std::sort(candidates.begin(), candidates.end(),
              [](const CollidersPair& a, const CollidersPair& b) { return precedes(a, b); });
    const LayerSystem* layers = get_layer_system();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const CollidersPair& pair = candidates[i];
        // Without a layer system no candidate is filtered out.
        if (layers != nullptr && !layers->should_collide(pair.first, pair.second))
            continue;
        // Recorded before the narrow test, so pairs() also lists candidates that passed the layers
        // but turn out not to touch.
        file->add_pair(pair);
        Collider* a = pair.first;
        Collider* b = pair.second;
        // Swapped before info is built, so that its colliders stand in the same order as the
        // arguments of the test.
        if (b->kind() < a->kind())
            std::swap(a, b);
        CollisionInfo info(a, b);
        if (!collide(kinds, a, b, info))
            continue;
        file->add_collision(info);
        // The callback gets the entry stored in the file, not the local info.
        if (callback)
            callback(file->collision_list().back());
        if (file->collision_list().size() >= max_collisions_per_step) {
            // Candidates behind this one were not looked at: with 10 candidates and the cap
            // reached at i = 6, that is 10 - 6 - 1 = 3.
            report_cap(world, candidates.size() - i - 1);
            break;
        }
    }
    // False also when there were candidate pairs but none of them touched.
    return !file->collision_list().empty();
}

void CollisionSystem::report_cap(const com::Folder* world, std::size_t unexamined)
{
    // insert reports false for a world already told about. Registering a world again keeps its
    // entry, so clear_cache or a change of kinds does not repeat the message.
    if (!capped_worlds_.insert(world).second)
        return;
    reports_.push_back(fmt::format("phx: world \"{}\" reached the cap of {} collisions in one detection: {} more "
                                   "candidate pairs were not examined (said once a world)",
                                   utils::join_path(world->path()), max_collisions_per_step, unexamined));
    VORN_LOG(utils::log_warning, reports_.back());
}

bool CollisionSystem::raycast_collider(Collider* collider, const geometry::Ray& ray, const geometry::Ray& section,
                                       RayCastResult& out)
{
    // Hits are gathered apart from out because their parameters count along the section. On a
    // section from 0.2 to 0.6 of the ray, a hit halfway has parameter 0.5 there but 0.4 on the
    // ray.
    RayCastResult hits;
    bool hit = false;
    // A line segment has a primitive shape without a ray cast of its own: GJK takes it.
    if (collider->shape()->is_primitive() && collider->kind() != LINE_SEGMENT) {
        hit = collider->raycast(section, hits);
    } else {
        ASSUMPTION(collider->kind() == CONVEX_HULL || collider->kind() == LINE_SEGMENT);
        hit = narrow_detector(NarrowKind::GJK)->raycast(section, collider, hits);
    }
    if (!hit)
        return false;
    // The section's parameters mean nothing to the caller: every hit is measured on the ray.
    for (const RayCastHit& h : hits.hits())
        out.add(RayCastHit{collider, h.point, ray.parameter_of(h.point), h.normal});
    return !hits.empty();
}

bool CollisionSystem::raycast(com::Folder* world, const geometry::Ray& ray, RayCastResult& result,
                              std::set<std::uint64_t> layers)
{
    // Registers an unknown world, but unlike detect keeps a known one on its stored kinds even if
    // the selection has changed since.
    if (!is_registered(world))
        register_world(world);
    // Colliders added or moved since the last detection are seen too.
    BroadDetector* broad = broad_detector(world);
    broad->update_dirty(world);
    RayCastResult boxes;
    if (!broad->raycast(world, ray, boxes))
        return false;
    // The broad phase has hit only bounding boxes; each collider's own shape is tested below. An
    // empty layer set lets every layer through.
    for (Collider* collider : boxes.colliders()) {
        if (!layers.empty() && layers.count(collider->layer()) == 0)
            continue;
        // The whole ray is kept when the two box parameters nearly coincide, as with a single box
        // hit, because a section between them would have almost no length.
        geometry::Ray section = ray;
        const float t0 = boxes.closest(collider).t;
        const float t1 = boxes.furthest(collider).t;
        // A little wider than the box: a shape that fills its box (a box, a sphere on the
        // axis) would otherwise be entered at the section's very start and left at its very
        // end, which ray casts do not count as crossings.
        if (std::abs(t0 - t1) > section_tolerance) {
            // With t0 = 0.2 and t1 = 0.6 the pad is 0.001 * 0.4 = 0.0004, so the section runs from
            // 0.1996 to 0.6004. The lower bound keeps the pad from vanishing on thin boxes, and
            // the clamping below keeps the section on the ray.
            const float pad = std::max(section_tolerance, section_margin * std::abs(t1 - t0));
            section = ray.section(std::max(0.0f, std::min(t0, t1) - pad), std::min(1.0f, std::max(t0, t1) + pad));
        }
        raycast_collider(collider, ray, section, result);
    }
    // result is not cleared here, so hits it already held count as well; pass an empty one to
    // learn about this ray alone.
    return !result.empty();
}

bool CollisionSystem::distance_query(Collider* a, Collider* b, geometry::ClosestPoints& out)
{
    // Uses GJK whatever narrow kind is selected, and needs no registered world.
    return narrow_detector(NarrowKind::GJK)->distance_query(a, b, out);
}

} // namespace phx::coll
