#include "phx/coll/broad/sweep_and_prune.hpp"

#include "utils/assumptions.hpp"

namespace phx::coll {

namespace {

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

}  // namespace

SweepAndPrune::~SweepAndPrune() noexcept(false) = default;

void SweepAndPrune::register_world(com::Folder* world)
{
    lists_.try_emplace(world);
    BroadDetector::register_world(world);
}

void SweepAndPrune::unregister_world(com::Folder* world)
{
    BroadDetector::unregister_world(world);
    lists_.erase(world);
}

void SweepAndPrune::on_collider_inserted(com::Folder* world, Collider* collider)
{
    WorldLists& l = lists_.at(world);
    if (l.endpoints.count(collider))
        update(l, collider);
    else
        insert(l, collider);
}

void SweepAndPrune::on_collider_erased(com::Folder* world, Collider* collider)
{
    WorldLists& l = lists_.at(world);
    // A collider that turned dirty stays in place until it is clean again or leaves.
    if (!collider->is_dirty())
        remove(l, collider);
}

void SweepAndPrune::on_collider_left(com::Folder* world, Collider* collider)
{
    auto it = lists_.find(world);
    if (it != lists_.end())
        remove(it->second, collider);
}

void SweepAndPrune::on_collider_changed(com::Folder* world, Collider* collider)
{
    if (!has_world(world) || !is_clean(world, collider))
        return;
    WorldLists& l = lists_.at(world);
    if (l.endpoints.count(collider))
        update(l, collider);
    else
        insert(l, collider);
}

bool SweepAndPrune::detect(com::Folder* world, std::vector<CollidersPair>& pairs)
{
    WorldLists& l = lists_.at(world);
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
    const glm::vec3 p0 = ray.origin();
    const glm::vec3 p1 = ray.origin() + ray.displacement();
    const glm::vec3 high = glm::max(p0, p1);
    const glm::vec3 low = glm::min(p0, p1);
    const glm::vec3 size = high - low;
    int axis = 0;
    if (size.x > size.y)
        axis = size.x > size.z ? 0 : 2;
    else
        axis = size.y > size.z ? 1 : 2;
    for (Endpoint* x = l.heads[axis]; x && x->value[axis] <= high[axis]; x = x->next[axis])
        // A box that ends before the segment begins on this axis cannot be crossed.
        if (x->is_min && x->partner->value[axis] >= low[axis] && !x->collider->is_dirty())
            add_box_hits(x->collider, ray, result);
    return !result.empty();
}

std::pair<Endpoint*, Endpoint*> SweepAndPrune::endpoints(com::Folder* world, Collider* collider)
{
    WorldLists& l = lists_.at(world);
    auto it = l.endpoints.find(collider);
    if (it == l.endpoints.end())
        return {nullptr, nullptr};
    return {it->second.first.get(), it->second.second.get()};
}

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

void SweepAndPrune::create_endpoints(WorldLists& l, Collider* collider)
{
    auto low = std::make_shared<Endpoint>();
    auto high = std::make_shared<Endpoint>();
    low->collider = high->collider = collider;
    low->is_min = true;
    low->value = collider->fat_aabb().min;
    high->value = collider->fat_aabb().max;
    low->partner = high.get();
    high->partner = low.get();
    l.endpoints.emplace(collider, EndpointPair(std::move(low), std::move(high)));
}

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
}

void SweepAndPrune::update(WorldLists& l, Collider* collider)
{
    auto& [low_ptr, high_ptr] = l.endpoints.at(collider);
    Endpoint* low = low_ptr.get();
    Endpoint* high = high_ptr.get();
    low->value = collider->fat_aabb().min;
    high->value = collider->fat_aabb().max;
    const AABB box = low->aabb();
    auto other = [collider](const Endpoint* x) { return x->collider != collider; };
    for (int i = 0; i < 3; ++i) {
        // Boxes start to overlap on this axis: add the pair when they overlap on all three.
        for (Endpoint* x; (x = low->prev[i]) && x->value[i] > low->value[i];) {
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
    for (int axis = 0; axis < 3; ++axis) {
        unlink(l.heads, axis, it->second.first.get());
        unlink(l.heads, axis, it->second.second.get());
    }
    l.endpoints.erase(it);
    l.pairs.remove_all(collider);
}

}  // namespace phx::coll
