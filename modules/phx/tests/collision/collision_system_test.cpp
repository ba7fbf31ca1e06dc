/*
 * Runs the collision system end to end on small scenes whose contacts can be worked out by hand. A
 * test places colliders in the fixture's world, calls `detect`, then reads the result both from
 * the callback and from what the system keeps for that world. Other tests send rays and a distance
 * query at the same kind of scene. The first `detect` on a world also registers it, which
 * `clear_cache` and `unregister_world` depend on, so the order of calls matters in several tests.
 */
#include <gtest/gtest.h>

#include <functional>

#include "narrow/contact_checks.hpp"
#include "phx/coll/collision_system.hpp"
#include "phx/coll/layer_system.hpp"
#include "phx/coll/narrow/gjk.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"
#include "phx/index.hpp"
#include "phx_world.hpp"
#include "support/polyhedra.hpp"

namespace {

using namespace phx::coll;
using phx_test::near;

// The member initialiser runs after the PhxWorld base is constructed, so the system is looked up
// once the base constructor is done.
struct CollisionSystemTest : phx::test::PhxWorld {
    CollisionSystem* system = phx::get_collision_system();
};

TEST_F(CollisionSystemTest, BootMakesTheSixDetectors)
{
    ASSERT_NE(system, nullptr);
    auto* detectors = root->find<com::Folder>("phx")->find<com::Folder>("collision_detectors");
    ASSERT_NE(detectors, nullptr);
    auto* broad = detectors->find<com::Folder>("broad");
    auto* narrow = detectors->find<com::Folder>("narrow");
    ASSERT_TRUE(broad && narrow);
    for (const char* name : {"Sweep_And_Prune.lib", "AABB_Tree.lib", "Brute.lib"})
        EXPECT_NE(broad->find(name), nullptr) << name;
    for (const char* name : {"GJK.lib", "VClip.lib", "Brute.lib"})
        EXPECT_NE(narrow->find(name), nullptr) << name;
    EXPECT_EQ(system->narrow_detector(NarrowKind::VCLIP)->kind(), NarrowKind::VCLIP);
}

TEST_F(CollisionSystemTest, DetectionRoutesPairsAndRecordsThem)
{
    // The sphere reaches back to x = 0.4 and the other box down to y = 0.4, so each sinks 0.1 into
    // the first box. They miss each other: the other box's nearest edge is 0.5 from the sphere's
    // centre, past its radius of 0.4. All three expected collisions therefore involve the first
    // box.
    auto* box = add<BoxCollider>("box", glm::vec3(0), glm::vec3(0.5f));
    auto* sphere = add<SphereCollider>("sphere", glm::vec3(0.8f, 0, 0), 0.4f);
    auto* other = add<BoxCollider>("other", glm::vec3(0, 0.9f, 0), glm::vec3(0.5f));
    auto* cylinder = add<CylinderCollider>("cylinder", glm::vec3(-0.9f, 0, 0), 0.5f, 1.0f);
    int calls = 0;
    ASSERT_TRUE(system->detect(world, [&](const CollisionInfo&) { ++calls; }));
    EXPECT_TRUE(system->is_registered(world));
    EXPECT_EQ(system->broad_detector(world), system->broad_detector(BroadKind::AABB_TREE));
    EXPECT_EQ(system->narrow_detector(world), system->narrow_detector(NarrowKind::GJK));
    EXPECT_NE(world->find("colliders.cache"), nullptr);
    EXPECT_NE(world->find("colliders_dirty.cache"), nullptr);

    const std::vector<CollisionInfo> collisions = system->collisions(world);
    EXPECT_EQ(calls, static_cast<int>(collisions.size()));
    ASSERT_EQ(collisions.size(), 3u);
    // Pairs are kept in ascending order, while a collision orders its two colliders by kind. The
    // two orders may disagree, so code matching a collision to its pair must not assume that a is
    // first.
    for (const CollidersPair& p : system->pairs(world))
        EXPECT_LT(p.first, p.second);
    for (const CollisionInfo& info : collisions) {
        EXPECT_TRUE(phx_test::keeps_conventions(info));
        EXPECT_LE(info.collider_a->kind(), info.collider_b->kind());
        if (info.collider_b == sphere || info.collider_a == sphere) {
            EXPECT_EQ(info.collider_a, sphere); // the sphere first, whatever the addresses
            EXPECT_EQ(info.collider_b, box);
        } else if (info.collider_b == other) {
            EXPECT_EQ(info.contacts.size(), 4u); // box-box: the face contacts
        } else {
            EXPECT_EQ(info.collider_b, cylinder); // box-cylinder: GJK, one contact
            EXPECT_EQ(info.contacts.size(), 1u);
        }
    }

    // Without the primitive routines the boxes go to GJK too.
    system->set_use_primitive_tests(false);
    // An empty callback is accepted; the results are then read only through `collisions`.
    ASSERT_TRUE(system->detect(world, {}));
    for (const CollisionInfo& info : system->collisions(world))
        EXPECT_EQ(info.contacts.size(), 1u);
}

TEST_F(CollisionSystemTest, EveryDetectionReplacesTheFile)
{
    // The centres are 0.9 apart and the radii add up to 1.0, which gives one shallow contact.
    auto* a = add<SphereCollider>("a", glm::vec3(0), 0.5f);
    auto* b = add<SphereCollider>("b", glm::vec3(0.9f, 0, 0), 0.5f);
    ASSERT_TRUE(system->detect(world, {}));
    EXPECT_EQ(system->collisions(world).size(), 1u);
    // Far apart: no candidate at all, and the file says so.
    frame_of(b)->set_origin(glm::vec3(10, 0, 0));
    EXPECT_FALSE(system->detect(world, {}));
    // A detection that finds nothing still leaves a file, but an empty one, so a reader cannot
    // take the contact of the previous detection for a current one.
    ASSERT_NE(system->collisions_file(world), nullptr);
    EXPECT_TRUE(system->collisions(world).empty());
    EXPECT_TRUE(system->pairs(world).empty());
    (void)a;
}

TEST_F(CollisionSystemTest, PairsOfLayersThatDoNotMeetAreDropped)
{
    add<SphereCollider>("a", glm::vec3(0), 0.5f);
    auto* b = add<SphereCollider>("b", glm::vec3(0.5f, 0, 0), 0.5f);
    // The other sphere stays on layer 0. The two overlap by half a metre, so only the layer rule
    // can drop the pair.
    b->set_collision_layer(3);
    int calls = 0;
    EXPECT_FALSE(system->detect(world, [&](const CollisionInfo&) { ++calls; }));
    EXPECT_EQ(calls, 0);
    ASSERT_NE(system->collisions_file(world), nullptr);
    EXPECT_TRUE(system->pairs(world).empty());
    // Nothing moves between the two detections; the changed layer pair alone turns the result
    // around.
    phx::get_layer_system()->enable_collision(0, 3, world);
    EXPECT_TRUE(system->detect(world, {}));
}

TEST_F(CollisionSystemTest, SettingsTakeEffectAtTheNextDetection)
{
    add<BoxCollider>("a", glm::vec3(0), glm::vec3(0.5f));
    add<BoxCollider>("b", glm::vec3(0.9f, 0.1f, 0), glm::vec3(0.5f));
    // This first detection registers the world with the default detectors, so the setters below
    // have to reach a world that is already registered.
    ASSERT_TRUE(system->detect(world, {}));
    system->set_narrow_kind(NarrowKind::VCLIP);
    system->set_broad_kind(BroadKind::SWEEP_AND_PRUNE);
    system->set_use_primitive_tests(false);
    ASSERT_TRUE(system->detect(world, {}));
    EXPECT_EQ(system->narrow_detector(world), system->narrow_detector(NarrowKind::VCLIP));
    EXPECT_EQ(system->broad_detector(world), system->broad_detector(BroadKind::SWEEP_AND_PRUNE));
    ASSERT_EQ(system->collisions(world).size(), 1u);
    // Besides the contact, a VClip collision is expected to name the features that met.
    EXPECT_NE(system->collisions(world)[0].features.first, nullptr);
}

TEST_F(CollisionSystemTest, ErasingTheWorldEndsItsRegistration)
{
    add<SphereCollider>("a", glm::vec3(0), 0.5f);
    add<SphereCollider>("b", glm::vec3(0.5f, 0, 0), 0.5f);
    ASSERT_TRUE(system->detect(world, {}));
    root->erase(world);
    EXPECT_FALSE(system->is_registered(world));
    // The new world may be allocated at the address of the erased one, where a leftover
    // registration would be taken for its own.
    world = root->push_back<com::Folder>(std::string("world"));
    add<SphereCollider>("a", glm::vec3(0), 0.5f);
    add<SphereCollider>("b", glm::vec3(0.5f, 0, 0), 0.5f);
    EXPECT_TRUE(system->detect(world, {}));
}

TEST_F(CollisionSystemTest, ClearCacheNeedsARegisteredWorld)
{
    auto* a = add<BoxCollider>("a", glm::vec3(0), glm::vec3(0.5f));
    // A box and a cylinder go to GJK even with the primitive tests on. Two boxes would be settled
    // by the box routine and could not be counted on to fill the GJK cache.
    auto* b = add<CylinderCollider>("b", glm::vec3(0.9f, 0, 0), 0.5f, 1.0f);
    try {
        system->clear_cache(world);
        FAIL() << "no failure";
    } catch (const assumption_failure& e) {
        // The failure is caught by hand because its message has to be read: the site shows that
        // the check in `clear_cache` itself fired.
        EXPECT_EQ(phx::test::check_site(e.what()), "phx::coll::CollisionSystem::clear_cache::<lambda_1>::operator ()");
    }
    ASSERT_TRUE(system->detect(world, {}));
    auto* gjk = dynamic_cast<phx::coll::GJK*>(system->narrow_detector(NarrowKind::GJK));
    ASSERT_NE(gjk, nullptr);
    EXPECT_EQ(gjk->cache_size(), 1u);
    // Clearing drops the cached pair but keeps the registration, so the next detection just starts
    // cold.
    system->clear_cache(world);
    EXPECT_EQ(gjk->cache_size(), 0u);
    EXPECT_TRUE(system->is_registered(world));
    EXPECT_TRUE(system->detect(world, {}));
    (void)a, (void)b;
}

TEST_F(CollisionSystemTest, RaysReportTOnTheCallersRay)
{
    phx_test::Polyhedron cube = phx_test::box_polyhedron(glm::vec3(0.5f));
    auto* near_box = add<BoxCollider>("near", glm::vec3(2, 0, 0), glm::vec3(0.5f));
    auto* hull = add<ConvexHullCollider>("hull", glm::vec3(4, 0, 0), cube.points, cube.faces);
    auto* far_sphere = add<SphereCollider>("far", glm::vec3(6, 0, 0), 0.5f);
    far_sphere->set_collision_layer(2);
    const geometry::Ray ray = geometry::Ray::from_points(glm::vec3(0), glm::vec3(10, 0, 0));
    RayCastResult result;
    ASSERT_TRUE(system->raycast(world, ray, result));
    ASSERT_EQ(result.hits().size(), 6u);
    // The ray is 10 long, so t is x / 10. The box spans x from 1.5 to 2.5 and gives 0.15 and 0.25;
    // the hull and the sphere follow at 2 unit spacing. Each collider reports both its entry and
    // its exit.
    const float expected[] = {0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f};
    int i = 0;
    for (const RayCastHit& hit : result.hits()) {
        EXPECT_NEAR(hit.t, expected[i++], 1e-5f);
        EXPECT_TRUE(near(hit.point, ray.point_at(hit.t), 1e-4f));
    }
    EXPECT_EQ(result.closest().collider, near_box);
    EXPECT_EQ(result.furthest().collider, far_sphere);
    EXPECT_NEAR(result.closest(hull).t, 0.35f, 1e-5f);

    RayCastResult only_two;
    // The last argument limits the cast to the listed layers, here the one given to the far
    // sphere.
    ASSERT_TRUE(system->raycast(world, ray, only_two, {2}));
    EXPECT_EQ(only_two.colliders(), std::set<Collider*>{far_sphere});
}

TEST_F(CollisionSystemTest, RayFromInsideABoxAndPastALineSegment)
{
    // The ray starts at the box's centre, so its entry lies behind the origin and only the exit at
    // x = 1 counts: 1 / 4 = 0.25. The segment is crossed at x = 3, hence 0.75.
    add<BoxCollider>("box", glm::vec3(0), glm::vec3(1.0f));
    auto* segment = world->push_back<com::Folder>(std::string("segment"));
    segment->push_back<com::Frame>();
    auto* line = segment->push_back<LineSegmentCollider>(glm::vec3(3, -1, 0), glm::vec3(3, 1, 0));
    const geometry::Ray ray = geometry::Ray::from_points(glm::vec3(0), glm::vec3(4, 0, 0));
    RayCastResult result;
    ASSERT_NO_THROW(system->raycast(world, ray, result));
    ASSERT_EQ(result.hits().size(), 2u);
    EXPECT_NEAR(result.closest().t, 0.25f, 1e-5f); // leaving the box
    EXPECT_EQ(result.furthest().collider, line);
    EXPECT_NEAR(result.furthest().t, 0.75f, 1e-4f);
}

TEST_F(CollisionSystemTest, RegistrationChecks)
{
    system->register_world(world);
    const struct {
        std::function<void()> call;
        const char* site;
    } cases[] = {
        {[&] { system->register_world(world); }, "phx::coll::CollisionSystem::register_world::<lambda_1>::operator ()"},
        {[&] { system->unregister_world(root); },
         "phx::coll::CollisionSystem::unregister_world::<lambda_1>::operator ()"},
    };
    // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test at the first one.
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.site;
        } catch (const assumption_failure& e) {
            EXPECT_EQ(phx::test::check_site(e.what()), c.site);
        }
    }
    // This succeeds only if the two refused calls left the registration as it was.
    system->unregister_world(world);
    EXPECT_FALSE(system->is_registered(world));
}

TEST_F(CollisionSystemTest, DistanceGoesThroughGJK)
{
    auto* a = add<SphereCollider>("a", glm::vec3(0), 0.5f);
    auto* b = add<SphereCollider>("b", glm::vec3(3, 0, 0), 0.5f);
    geometry::ClosestPoints cp;
    // No detection comes first: the query works on two colliders whose world is not registered.
    // The gap is 3 less the two radii, so 2.
    ASSERT_TRUE(system->distance_query(a, b, cp));
    EXPECT_NEAR(cp.distance, 2.0f, 1e-4f);
}

} // namespace
