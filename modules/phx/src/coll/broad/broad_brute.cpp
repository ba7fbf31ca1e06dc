/*
 * Tests colliders of a world pair by pair and against rays without any search structure, working
 * directly on the clean cache of the base class.
 */
#include "phx/coll/broad/broad_brute.hpp"

#include "utils/assumptions.hpp"

namespace phx::coll {

bool BroadBrute::detect(com::Folder* world, std::vector<CollidersPair>& pairs)
{
    ColliderCache* clean = colliders(world);
    ASSUMPTION(clean != nullptr);
    const std::vector<Collider*>& all = clean->elements();
    // Starting at i + 1 meets each pair once: four colliders give six tests. Two resting colliders
    // are skipped before their boxes are compared.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (!(all[i]->is_resting() && all[j]->is_resting()) && all[i]->aabb().intersects(all[j]->aabb()))
                pairs.emplace_back(all[i], all[j]);
    return !pairs.empty();
}

bool BroadBrute::raycast(com::Folder* world, const geometry::Ray& ray, RayCastResult& result)
{
    ColliderCache* clean = colliders(world);
    ASSUMPTION(clean != nullptr);
    for (Collider* collider : clean->elements())
        add_box_hits(collider, ray, result);
    return !result.empty();
}

} // namespace phx::coll
