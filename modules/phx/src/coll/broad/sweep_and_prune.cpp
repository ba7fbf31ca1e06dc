/*
 * Keeps three views of each world's colliders in step: endpoint lists sorted along x, y and z, the
 * pairs whose fat boxes overlap, and a grid for rays. Inserting, updating and removing a collider
 * edit all three together. During a burst new colliders only queue up, and flush places them when
 * the outermost burst ends or when a query needs them. Queries then narrow the stored candidates
 * by the tight boxes of colliders that are not dirty.
 */
#include "phx/coll/broad/sweep_and_prune.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "utils/assumptions.hpp"

namespace phx::coll {

namespace {

// Joins e's two neighbours on one axis; e must be in that list. Without a predecessor e was the
// head, so the head moves on to its successor, which is null for the last endpoint.
void unlink(std::array<Endpoint*, 3>& heads, int axis, Endpoint* e)
{
    if (e->prev[axis])
        e->prev[axis]->next[axis] = e->next[axis];
    else
        heads[axis] = e->next[axis];
    if (e->next[axis])
        e->next[axis]->prev[axis] = e->prev[axis];
    e->prev[axis] = nullptr;
    e->next[axis] = nullptr;
}

// Links e in front of x, or at the tail after last when x is null.
void link_before(std::array<Endpoint*, 3>& heads, int axis, Endpoint* e, Endpoint* x, Endpoint* last)
{
    if (x) {
        e->prev[axis] = x->prev[axis];
        e->next[axis] = x;
        if (x->prev[axis])
            x->prev[axis]->next[axis] = e;
        else
            heads[axis] = e;
        // This comes last because the lines above still read x's old predecessor.
        x->prev[axis] = e;
    } else {
        e->prev[axis] = last;
        e->next[axis] = nullptr;
        if (last)
            last->next[axis] = e;
        else
            heads[axis] = e;
    }
}

} // namespace

SweepAndPrune::~SweepAndPrune() noexcept(false) = default;

void SweepAndPrune::register_world(com::Folder* world)
{
    // The lists exist before the base class takes the world, because the insert and erase
    // callbacks look them up with at(), which throws for an unlisted world.
    lists_.try_emplace(world);
    BroadDetector::register_world(world);
}

void SweepAndPrune::unregister_world(com::Folder* world)
{
    BroadDetector::unregister_world(world);
    lists_.erase(world);
}

namespace {

// Returns whether the collider was waiting. The set answers that first, so the vector is searched
// only on a hit, and erasing there keeps the others in the order they arrived.
bool unlist_pending(SweepAndPrune::WorldLists& l, Collider* collider)
{
    if (l.pending_set.erase(collider) == 0)
        return false;
    l.pending.erase(std::find(l.pending.begin(), l.pending.end(), collider));
    return true;
}

} // namespace

// Bursts nest by counting: after begin, begin, end the count is 1 and nothing is placed, and the
// second end brings it to 0 and flushes.
void SweepAndPrune::begin_inserts(com::Folder* world)
{
    auto it = lists_.find(world);
    if (it != lists_.end())
        ++it->second.bursts;
}

void SweepAndPrune::end_inserts(com::Folder* world)
{
    auto it = lists_.find(world);
    // An end without a begin is ignored, so the count cannot drop below zero.
    if (it == lists_.end() || it->second.bursts == 0)
        return;
    if (--it->second.bursts == 0)
        flush(it->second);
}

void SweepAndPrune::on_collider_inserted(com::Folder* world, Collider* collider)
{
    WorldLists& l = lists_.at(world);
    // A listed collider is moved to its current fat box instead of being linked twice. Inside a
    // burst a new one is queued, and queuing it again matches no branch, so it stays queued once.
    if (l.endpoints.count(collider))
        update(l, collider);
    else if (l.bursts > 0 && l.pending_set.insert(collider).second)
        l.pending.push_back(collider);
    else if (l.bursts == 0)
        insert(l, collider);
}

void SweepAndPrune::on_collider_erased(com::Folder* world, Collider* collider)
{
    WorldLists& l = lists_.at(world);
    // A waiting collider has no endpoints, pairs or grid cells yet, so leaving the queue is all
    // there is to undo.
    if (unlist_pending(l, collider))
        return;
    // A collider that turned dirty stays in place until it is clean again or leaves.
    if (!collider->is_dirty())
        remove(l, collider);
}

// Unlike an erase, this drops the collider even when it is dirty. Both calls do nothing for a
// collider they don't find, so it may be pending, listed or neither.
void SweepAndPrune::on_collider_left(com::Folder* world, Collider* collider)
{
    auto it = lists_.find(world);
    if (it == lists_.end())
        return;
    unlist_pending(it->second, collider);
    remove(it->second, collider);
}

void SweepAndPrune::on_collider_changed(com::Folder* world, Collider* collider)
{
    // Changes are ignored until the collider is clean, so until then its endpoints keep the last
    // box they were given.
    if (!has_world(world) || !is_clean(world, collider))
        return;
    WorldLists& l = lists_.at(world);
    // A pending collider is placed at the end of its burst, with the box it has then.
    if (l.pending_set.count(collider) > 0)
        return;
    if (l.endpoints.count(collider))
        update(l, collider);
    else
        insert(l, collider);
}

// Stored pairs overlap by their fat boxes and may still be apart, so each is tested again with the
// tight boxes. The caller's vector is emptied first.
bool SweepAndPrune::detect(com::Folder* world, std::vector<CollidersPair>& pairs)
{
    WorldLists& l = lists_.at(world);
    flush(l);
    pairs.clear();
    l.pairs.for_each_unresting([&pairs](const CollidersPair& pair) {
        if (!pair.first->is_dirty() && !pair.second->is_dirty() && pair.first->aabb().intersects(pair.second->aabb()))
            pairs.push_back(pair);
    });
    return !pairs.empty();
}

bool SweepAndPrune::raycast(com::Folder* world, const geometry::Ray& ray, RayCastResult& result)
{
    WorldLists& l = lists_.at(world);
    flush(l);
    // Only the colliders listed in the cells the segment crosses: a long list costs a short ray
    // nothing.
    l.grid.for_each_on(ray, [&ray, &result](Collider* collider) {
        if (!collider->is_dirty())
            add_box_hits(collider, ray, result);
    });
    return !result.empty();
}

SweepAndPrune::WorldLists& SweepAndPrune::lists(const com::Folder* world)
{
    WorldLists& l = lists_.at(world);
    flush(l);
    return l;
}

// Gives the min and max endpoint, or two nulls for an unlisted collider. The pointers are plain
// views of endpoints that the map holds, so don't keep them past the collider's removal.
std::pair<Endpoint*, Endpoint*> SweepAndPrune::endpoints(com::Folder* world, Collider* collider)
{
    WorldLists& l = lists_.at(world);
    flush(l);
    auto it = l.endpoints.find(collider);
    if (it == l.endpoints.end())
        return {nullptr, nullptr};
    return {it->second.first.get(), it->second.second.get()};
}

// Swaps e with one neighbour, and does nothing at the end of the list. With A B C D and C moving
// toward the head, first is B, second is C, before is A and after is D, which gives A C B D.
void SweepAndPrune::move_endpoint(WorldLists& l, int axis, Endpoint* e, bool toward_head)
{
    Endpoint* other = toward_head ? e->prev[axis] : e->next[axis];
    if (!other)
        return;
    // Exchange the adjacent endpoints first and second.
    Endpoint* first = toward_head ? other : e;
    Endpoint* second = toward_head ? e : other;
    Endpoint* before = first->prev[axis];
    Endpoint* after = second->next[axis];
    if (before)
        before->next[axis] = second;
    else
        l.heads[axis] = second;
    if (after)
        after->prev[axis] = first;
    second->prev[axis] = before;
    second->next[axis] = first;
    first->prev[axis] = second;
    first->next[axis] = after;
}

// Makes the two endpoints without linking them into any axis. The collider must not be listed yet,
// since emplace would keep the old entry and drop these.
void SweepAndPrune::create_endpoints(WorldLists& l, Collider* collider)
{
    auto low = std::make_shared<Endpoint>();
    auto high = std::make_shared<Endpoint>();
    low->collider = high->collider = collider;
    low->is_min = true;
    low->value = collider->fat_aabb().min;
    high->value = collider->fat_aabb().max;
    // Partners point at each other with raw pointers, so the two shared pointers form no ownership
    // cycle.
    low->partner = high.get();
    high->partner = low.get();
    l.endpoints.emplace(collider, EndpointPair(std::move(low), std::move(high)));
}

// Walks from the head past the smaller values only, so e lands in front of its equals: 3 placed
// into 1, 3, 5 goes before the listed 3. If the walk runs out, last is the tail to append to.
void SweepAndPrune::place(WorldLists& l, int axis, Endpoint* e)
{
    Endpoint* last = nullptr;
    Endpoint* x = l.heads[axis];
    while (x && x->value[axis] < e->value[axis]) {
        last = x;
        x = x->next[axis];
    }
    link_before(l.heads, axis, e, x, last);
}

// Needs a collider that is not listed. Each call walks the lists from their heads, which is why
// flush takes another way for large batches.
void SweepAndPrune::insert(WorldLists& l, Collider* collider)
{
    create_endpoints(l, collider);
    auto& [low, high] = l.endpoints.at(collider);
    for (int axis = 0; axis < 3; ++axis) {
        place(l, axis, low.get());
        place(l, axis, high.get());
    }
    // Every box that overlaps begins at or below this box's end on x: one pass finds each pair
    // once, touching included.
    const AABB box = low->aabb();
    for (Endpoint* x = l.heads[0]; x && x->value[0] <= high->value[0]; x = x->next[0])
        if (x->is_min && x->collider != collider && box.intersects(x->aabb()))
            l.pairs.add(collider, x->collider);
    l.grid.place(collider, box);
}

// Repairs the order by swapping neighbours from where the endpoints stood, so a small move costs
// few steps. The new values are written first, because both the loops and the overlap test must
// see the final box.
void SweepAndPrune::update(WorldLists& l, Collider* collider)
{
    auto& [low_ptr, high_ptr] = l.endpoints.at(collider);
    Endpoint* low = low_ptr.get();
    Endpoint* high = high_ptr.get();
    low->value = collider->fat_aabb().min;
    high->value = collider->fat_aabb().max;
    const AABB box = low->aabb();
    l.grid.place(collider, box);
    auto other = [collider](const Endpoint* x) { return x->collider != collider; };
    // Outward moves come before inward ones. Take a box going from [1,2] to [5,6] past another at
    // [3,4]: high first passes 3 and 4, then low can follow. If low went first, it would stop at
    // its own high, now 6, and stay left of 3 and 4, out of order.
    for (int i = 0; i < 3; ++i) {
        // Boxes start to overlap on this axis: add the pair when they overlap on all three.
        for (Endpoint* x; (x = low->prev[i]) && x->value[i] > low->value[i];) {
            // Only another box's max matters to low here: passing a min leaves the overlap on this
            // axis as it was.
            if (!x->is_min && other(x) && box.intersects(x->aabb()))
                l.pairs.add(collider, x->collider);
            move_endpoint(l, i, low, true);
        }
        for (Endpoint* x; (x = high->next[i]) && high->value[i] > x->value[i];) {
            if (x->is_min && other(x) && box.intersects(x->aabb()))
                l.pairs.add(collider, x->collider);
            move_endpoint(l, i, high, false);
        }
        // They stop overlapping on this axis.
        for (Endpoint* x; (x = low->next[i]) && low->value[i] > x->value[i];) {
            // No box test is needed to remove a pair, since being apart on one axis is enough.
            if (!x->is_min && other(x))
                l.pairs.remove(collider, x->collider);
            move_endpoint(l, i, low, false);
        }
        for (Endpoint* x; (x = high->prev[i]) && x->value[i] > high->value[i];) {
            if (x->is_min && other(x))
                l.pairs.remove(collider, x->collider);
            move_endpoint(l, i, high, true);
        }
    }
}

void SweepAndPrune::remove(WorldLists& l, Collider* collider)
{
    auto it = l.endpoints.find(collider);
    if (it == l.endpoints.end())
        return;
    // The endpoints must leave all three lists before the map entry goes, or their neighbours
    // would keep pointers to freed memory.
    for (int axis = 0; axis < 3; ++axis) {
        unlink(l.heads, axis, it->second.first.get());
        unlink(l.heads, axis, it->second.second.get());
    }
    l.endpoints.erase(it);
    l.pairs.remove_all(collider);
    l.grid.remove(collider);
}

// A query inside an open burst also comes here; colliders inserted after it queue up again until
// the burst ends.
void SweepAndPrune::flush(WorldLists& l)
{
    if (l.pending.empty())
        return;
    std::vector<Collider*> colliders = std::move(l.pending);
    // A moved-from vector has no specified content, so it is cleared before it is used again.
    l.pending.clear();
    l.pending_set.clear();
    if (colliders.size() < sorted_insert_threshold) {
        for (Collider* collider : colliders)
            insert(l, collider);
        return;
    }
    insert_sorted(l, colliders);
}

// Links a whole batch with one sort and one merge per axis, then finds its pairs in a single
// sweep. The sweep reads its boxes from the endpoints map, so the new endpoints must be in it by
// then.
void SweepAndPrune::insert_sorted(WorldLists& l, const std::vector<Collider*>& colliders)
{
    std::vector<Endpoint*> fresh;
    fresh.reserve(2 * colliders.size());
    for (Collider* collider : colliders) {
        create_endpoints(l, collider);
        const EndpointPair& both = l.endpoints.at(collider);
        // Collider k's min gets index 2k and its max 2k + 1, the order in which insert places
        // them; link_sorted breaks ties by it.
        fresh.push_back(both.first.get());
        fresh.push_back(both.second.get());
    }
    for (int axis = 0; axis < 3; ++axis)
        link_sorted(l, axis, fresh);
    sweep_pairs(l, colliders);
    l.grid.reserve(colliders.size());
    for (Collider* collider : colliders)
        l.grid.place(collider, l.endpoints.at(collider).first->aabb());
}

void SweepAndPrune::link_sorted(WorldLists& l, int axis, const std::vector<Endpoint*>& fresh)
{
    // The order one by one insertion gives: among equal values the later endpoint first, and a
    // new endpoint before the listed ones.
    struct Key {
        float value;
        std::uint32_t index;
    };
    std::vector<Key> order(fresh.size());
    for (std::uint32_t i = 0; i < fresh.size(); ++i)
        order[i] = {fresh[i]->value[axis], i};
    std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
        return a.value < b.value || (a.value == b.value && a.index > b.index);
    });
    std::vector<Endpoint*> merged;
    merged.reserve(fresh.size() + 2 * l.endpoints.size());
    Endpoint* listed = l.heads[axis];
    std::size_t next = 0;
    // Take new boxes [3,4] and [3,6], with indices 0 to 3, and listed values 1, 3, 5. Sorting
    // gives indices 2, 0, 1, 3, and the merge gives 1, new 3 (index 2), new 3 (index 0), listed 3,
    // 4, 5, 6.
    while (listed != nullptr || next < order.size()) {
        if (next < order.size() && (listed == nullptr || order[next].value <= listed->value[axis])) {
            merged.push_back(fresh[order[next++].index]);
        } else {
            merged.push_back(listed);
            listed = listed->next[axis];
        }
    }
    // Links are rewritten only now, because the merge still follows the old next pointers.
    for (std::size_t i = 0; i < merged.size(); ++i) {
        merged[i]->prev[axis] = i > 0 ? merged[i - 1] : nullptr;
        merged[i]->next[axis] = i + 1 < merged.size() ? merged[i + 1] : nullptr;
    }
    l.heads[axis] = merged.empty() ? nullptr : merged.front();
}

void SweepAndPrune::sweep_pairs(WorldLists& l, const std::vector<Collider*>& colliders)
{
    // One sweep along x over every listed box: a box meets the boxes still open when it opens.
    // Ties open before they close (touching counts), then follow the colliders' ordinals, so the
    // pairs go in in the same order in every run.
    struct Box {
        Collider* collider;
        AABB box;
        bool fresh;
    };
    std::vector<Box> boxes;
    boxes.reserve(l.endpoints.size());
    std::vector<Collider*> sorted_fresh = colliders;
    // Sorting by address serves only the membership search below and has no effect on the order of
    // the pairs.
    std::sort(sorted_fresh.begin(), sorted_fresh.end());
    for (const auto& [collider, both] : l.endpoints)
        boxes.push_back(
            {collider, both.first->aabb(), std::binary_search(sorted_fresh.begin(), sorted_fresh.end(), collider)});
    struct Event {
        float x;
        bool closes;
        std::uint32_t box;
    };
    std::vector<Event> events;
    events.reserve(2 * boxes.size());
    for (std::uint32_t i = 0; i < boxes.size(); ++i) {
        events.push_back({boxes[i].box.min.x, false, i});
        events.push_back({boxes[i].box.max.x, true, i});
    }
    std::sort(events.begin(), events.end(), [&boxes](const Event& a, const Event& b) {
        if (a.x != b.x)
            return a.x < b.x;
        if (a.closes != b.closes)
            return !a.closes;
        return boxes[a.box].collider->ordinal() < boxes[b.box].collider->ordinal();
    });
    // The open boxes overlap the entering one on x already: y and z are left, kept side by side.
    struct Open {
        float y0, y1, z0, z1;
        std::uint32_t box;
        bool fresh;
    };
    std::vector<Open> open;
    std::vector<std::uint32_t> place(boxes.size(), 0);
    for (const Event& e : events) {
        if (e.closes) {
            // Removes the box by moving the last open one into its slot: closing A in A, B, C
            // leaves C, B, and place must then say 0 for C. Opening first on ties ensures that
            // even a box of zero width is in the list when it closes.
            const std::uint32_t at = place[e.box];
            open[at] = open.back();
            place[open[at].box] = at;
            open.pop_back();
            continue;
        }
        const Box& entering = boxes[e.box];
        const AABB& a = entering.box;
        // Two boxes that were both listed before the batch already have their pair, so at least
        // one must be new.
        for (const Open& b : open)
            if ((entering.fresh || b.fresh) && a.min.y <= b.y1 && b.y0 <= a.max.y && a.min.z <= b.z1 && b.z0 <= a.max.z)
                l.pairs.add(entering.collider, boxes[b.box].collider);
        place[e.box] = static_cast<std::uint32_t>(open.size());
        open.push_back({a.min.y, a.max.y, a.min.z, a.max.z, e.box, entering.fresh});
    }
}

} // namespace phx::coll
