/*
 * Checks what narrow-phase detectors share: the per-pair cache, the brute-force detector, contact
 * records and ray-cast results. Counting takes the place of a real algorithm, with its answer and
 * its cached value controlled by the test, so that the rules of the cache in its base class can be
 * seen alone. A query of the base class looks up the pair, passes the stored value on as `cached`
 * and then keeps, replaces or erases the entry according to the outcome. The record tests at the
 * end need no world.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "phx/coll/collision_info.hpp"
#include "phx/coll/narrow/narrow_brute.hpp"
#include "phx/coll/narrow/narrow_detector.hpp"
#include "phx/coll/raycast.hpp"
#include "phx_world.hpp"

namespace phx::test {
namespace {

using coll::Collider;
using coll::CollisionInfo;

// A cached detector whose answer the test sets; it remembers how often it ran per pair.
struct Counting final : coll::NarrowDetectorCached<int> {
    Counting() : coll::NarrowDetectorCached<int>("Counting", coll::NarrowKind::GJK) {}

    bool collision_query_cached(Collider* a, Collider* b, CollisionInfo& info, std::optional<int>& to_cache,
                                std::optional<int> cached) override
    {
        // Kept so that the test can see what the base class found for the pair before this run.
        seen = cached;
        info = CollisionInfo(a, b);
        // The value counts runs that built on one another: with nothing cached it becomes 1, then
        // 2. Leaving to_cache alone tests a hit that has nothing new to store.
        if (remember)
            to_cache = cached.value_or(0) + 1;
        return answer;
    }
    // There is no to_cache argument here, so a distance query reads the pair's value but cannot
    // replace it.
    bool distance_query_cached(Collider*, Collider*, geometry::ClosestPoints&, std::optional<int> cached) override
    {
        seen = cached;
        return true;
    }
    bool raycast(const geometry::Ray&, Collider*, coll::RayCastResult&) override { return false; }
    void reset() override { ++resets; }

    bool answer = true;
    bool remember = true;
    std::optional<int> seen;
    int resets = 0;
};

using Narrow = PhxWorld;

TEST_F(Narrow, PairCacheIsSharedDroppedOnMissesAndWithItsColliders)
{
    auto* a = add<coll::SphereCollider>("a", glm::vec3(0), 1.0f);
    auto* b = add<coll::SphereCollider>("b", glm::vec3(1, 0, 0), 1.0f);
    auto* c = add<coll::SphereCollider>("c", glm::vec3(2, 0, 0), 1.0f);
    auto* detector = root->push_back<Counting>();
    EXPECT_EQ(detector->name(), "Counting.lib");
    CollisionInfo info;

    EXPECT_TRUE(detector->collision_query(a, b, info));
    EXPECT_FALSE(detector->seen.has_value());
    EXPECT_TRUE(detector->collision_query(b, a, info)); // the same entry
    // The first query stored 1. The swapped one receives that 1 and stores 2, so the key does not
    // depend on the order of the colliders.
    EXPECT_EQ(detector->seen, 1);
    EXPECT_EQ(detector->cached(a, b), 2);
    geometry::ClosestPoints closest;
    detector->distance_query(a, b, closest);
    EXPECT_EQ(detector->seen, 2);
    // Two collision queries and one distance query have run, with one reset for each.
    EXPECT_EQ(detector->resets, 3);

    // True without a value keeps the entry; false erases it.
    detector->remember = false;
    EXPECT_TRUE(detector->collision_query(a, b, info));
    EXPECT_EQ(detector->cached(a, b), 2);
    detector->answer = false;
    EXPECT_FALSE(detector->collision_query(a, b, info));
    EXPECT_FALSE(detector->cached(a, b).has_value());

    // An erased collider takes its entries with it, so no new collider at its address finds them.
    detector->answer = detector->remember = true;
    detector->collision_query(a, b, info);
    // Both entries involve b, as (a, b) and (c, b), so erasing b has to empty the cache.
    detector->collision_query(c, b, info);
    EXPECT_EQ(detector->cache_size(), 2u);
    world->erase("b");
    EXPECT_EQ(detector->cache_size(), 0u);
    detector->collision_query(a, c, info);
    detector->clear_cache();
    EXPECT_EQ(detector->cache_size(), 0u);
    detector->collision_query(a, c, info);
    // An entry for a is still cached at this point. A subscription that outlived the detector
    // would call into a deleted object when "a" is erased next.
    root->erase(detector);
    world->erase("a"); // the detector is gone and no longer subscribed
}

TEST_F(Narrow, BruteForceDetector)
{
    auto* box = add<coll::BoxCollider>("box", glm::vec3(0), glm::vec3(1));
    auto* near = add<coll::BoxCollider>("near", glm::vec3(1.5f, 0.2f, 0.1f), glm::vec3(1));
    auto* far = add<coll::BoxCollider>("far", glm::vec3(5, 0, 0), glm::vec3(1));
    coll::NarrowBrute brute;
    EXPECT_EQ(brute.name(), "Brute.lib");
    EXPECT_EQ(brute.kind(), coll::NarrowKind::BRUTE);

    // Starting with far on both sides shows that a hit overwrites the colliders, while the miss
    // below has to leave its info as it was.
    CollisionInfo info(far, far);
    EXPECT_TRUE(brute.collision_query(box, near, info));
    EXPECT_EQ(info.collider_a, box);
    EXPECT_EQ(info.collider_b, near);
    // The brute-force detector answers whether the boxes overlap but adds no contact, so a hit may
    // come with an empty list.
    EXPECT_TRUE(info.contacts.empty());
    CollisionInfo untouched(far, far);
    EXPECT_FALSE(brute.collision_query(box, far, untouched));
    EXPECT_EQ(untouched.collider_a, far);

    // A ray that ends exactly on a face still hits it; each face gives one hit at most.
    coll::RayCastResult result;
    EXPECT_TRUE(
        brute.raycast(geometry::Ray::from_points(glm::vec3(-3, 0.3f, 0.2f), glm::vec3(-1, 0.3f, 0.2f)), box, result));
    // t runs from 0 at the start point to 1 at the end point, and the end lies on the box side x =
    // -1.
    EXPECT_NEAR(result.closest().t, 1.0f, 1e-4f);
    EXPECT_NEAR(result.closest().point.x, -1.0f, 1e-4f);
    // Only the axis of the normal is checked; its sign is left open.
    EXPECT_NEAR(std::abs(result.closest().normal.x), 1.0f, 1e-5f);

    geometry::ClosestPoints closest;
    // distance_query throws, and the text of the exception names the function it came from. FAIL
    // ends the test if nothing is thrown.
    try {
        brute.distance_query(box, near, closest);
        FAIL();
    } catch (const under_construction& e) {
        EXPECT_EQ(check_site(e.what()), "phx::coll::NarrowBrute::distance_query::<lambda_1>::operator ()");
    }
}

TEST(Contacts, RecordsAndTheirChecks)
{
    CollisionInfo info;
    coll::Contact& contact =
        info.add_contact(glm::vec3(1), glm::vec3(1, 1, 0.5f), glm::vec3(0), glm::vec3(0), glm::vec3(0, 0, -1), -0.5f);
    EXPECT_FALSE(contact.is_persistent);
    EXPECT_TRUE(contact.is_new);
    // A new contact has no solver constraints yet. The mark for that has all 64 bits set, so it
    // cannot be mistaken for id 0.
    EXPECT_EQ(contact.normal_constraint_id, coll::no_constraint);
    EXPECT_EQ(contact.tangent2_constraint_id, ~std::uint64_t(0));
    EXPECT_EQ(info.contact(0).depth, -0.5f);
    // With one contact the only valid index is 0, so both neighbours of it must throw.
    EXPECT_THROW(info.contact(-1), assumption_failure);
    EXPECT_THROW(info.contact(1), assumption_failure);
}

TEST(RayCastResults, OrderTiesAndSelfContainedCopies)
{
    // Made-up addresses: a result may store and compare collider pointers but must not follow
    // them.
    auto* a = reinterpret_cast<Collider*>(0x1000);
    auto* b = reinterpret_cast<Collider*>(0x2000);
    coll::RayCastResult result;
    EXPECT_THROW(result.closest(), assumption_failure);
    result.add(coll::RayCastHit{a, glm::vec3(1), 0.5f, glm::vec3(0)});
    result.add(coll::RayCastHit{b, glm::vec3(2), 0.5f, glm::vec3(0)});
    result.add(coll::RayCastHit{a, glm::vec3(3), 0.2f, glm::vec3(0)});
    result.add(coll::RayCastHit{a, glm::vec3(4), 0.5f, glm::vec3(0)});
    EXPECT_EQ(result.hits().size(), 4u);
    // Equal t keep their order of arrival; a collider's references keep the earlier hit.
    EXPECT_EQ(std::next(result.hits().begin())->point, glm::vec3(1));
    // By t the points come as 3 at 0.2, then 1, 2 and 4 at 0.5. For a, point 4 only ties with
    // point 1 and does not replace it, whereas furthest() over all hits takes the last in order,
    // point 4.
    EXPECT_EQ(result.furthest(a).point, glm::vec3(1));
    EXPECT_EQ(result.closest(a).point, glm::vec3(3));
    EXPECT_EQ(result.furthest().point, glm::vec3(4));
    EXPECT_THROW(result.closest(reinterpret_cast<Collider*>(0x3000)), assumption_failure);

    // A copy answers from its own hits after the original is gone.
    std::optional<coll::RayCastResult> original(result);
    coll::RayCastResult copy = *original;
    coll::RayCastResult assigned;
    assigned = *original;
    original.reset();
    for (const coll::RayCastResult* r : {&copy, &assigned}) {
        EXPECT_EQ(r->closest(a).point, glm::vec3(3));
        EXPECT_EQ(r->furthest(a).point, glm::vec3(1));
        EXPECT_EQ(r->furthest(b).point, glm::vec3(2));
        EXPECT_EQ(r->colliders(), (std::set<Collider*>{a, b}));
    }
    // After the move the lookups per collider must lead to hits that the new object owns.
    coll::RayCastResult moved = std::move(copy);
    EXPECT_EQ(moved.closest(b).point, glm::vec3(2));
}

} // namespace
} // namespace phx::test
