/*
 * Tests GJK on pairs with known answers: collision and distance queries, ray casts, and the
 * Simplex that does the work underneath. A collision query runs the simplex loop and, on overlap,
 * expands the final tetrahedron into a single contact, keeping a cache entry for the pair that a
 * later separation removes. Two tests drive Simplex directly, in the order restore, run and epa or
 * with vertices pushed by hand, to reach states the public queries hide.
 */
#include <gtest/gtest.h>

#include "contact_checks.hpp"
#include "phx/coll/narrow/gjk.hpp"
#include "phx/coll/narrow/line_segment_collider.hpp"
#include "support/scene.hpp"

namespace {

using namespace phx::coll;
using phx_test::about;
using phx_test::identity;
using phx_test::near;

TEST(GJK, CubesOverlappingByAFifthGiveTheFaceOfTheDifference)
{
    phx_test::Scene scene;
    // The cubes span 0 to 1 and 0.8 to 1.8 along x, so the least overlap is 0.2 and the normal
    // points from a to b.
    auto* a = scene.add<BoxCollider>(glm::vec3(0.5f), identity, glm::vec3(0.5f));
    auto* b = scene.add<BoxCollider>(glm::vec3(1.3f, 0.5f, 0.5f), identity, glm::vec3(0.5f));
    GJK gjk;
    CollisionInfo info(a, b);
    ASSERT_TRUE(gjk.collision_query(a, b, info));
    ASSERT_EQ(info.contacts.size(), 1u);
    EXPECT_TRUE(near(info.contacts[0].normal, glm::vec3(1, 0, 0), 1e-4f));
    EXPECT_NEAR(info.contacts[0].depth, -0.2f, 1e-4f);
    EXPECT_TRUE(phx_test::keeps_conventions(info));
    EXPECT_EQ(gjk.cache_size(), 1u);
}

TEST(GJK, SeparationErasesTheCacheEntry)
{
    phx_test::Scene scene;
    auto* a = scene.add<SphereCollider>(glm::vec3(0), identity, 1.0f);
    // The capsule's axis lies along z, so along x only the radii count: they sum to 1.6, which
    // overlaps at a distance of 1.5 and separates at 1.7.
    auto* b = scene.add<CapsuleCollider>(glm::vec3(1.5f, 0, 0), identity, 0.6f, 2.0f);
    GJK gjk;
    CollisionInfo info(a, b);
    ASSERT_TRUE(gjk.collision_query(a, b, info));
    EXPECT_TRUE(phx_test::keeps_conventions(info));
    EXPECT_EQ(gjk.cache_size(), 1u);
    phx_test::Scene::place(b, glm::vec3(1.7f, 0, 0), identity);
    EXPECT_FALSE(gjk.collision_query(b, a, info)); // the other order reaches the same entry
    EXPECT_EQ(gjk.cache_size(), 0u);
}

TEST(GJK, WarmStartRepeatsTheAnswerInFewerSteps)
{
    phx_test::Scene scene;
    auto* a = scene.add<BoxCollider>(glm::vec3(0), about({1, 1, 0}, 30), glm::vec3(0.5f, 0.7f, 0.4f));
    auto* b = scene.add<BoxCollider>(glm::vec3(0.6f, 0.5f, 0.2f), about({0, 1, 1}, 50), glm::vec3(0.4f));
    Simplex cold(a, b, GJK::step_limit);
    // Restoring from nothing gives the cold start whose iteration count the warm run has to beat.
    cold.restore(std::nullopt);
    GJK::run(cold);
    // The expansion below needs a full tetrahedron, so a smaller simplex ends the test here.
    ASSERT_EQ(cold.size, 4u);
    CollisionInfo first(a, b);
    ASSERT_TRUE(cold.epa(first));

    // Both move rigidly together: the cached tetrahedron still encloses the origin.
    phx_test::Scene::place(a, glm::vec3(3, 1, 0), about({1, 1, 0}, 30));
    phx_test::Scene::place(b, glm::vec3(3.6f, 1.5f, 0.2f), about({0, 1, 1}, 50));
    Simplex warm(a, b, GJK::step_limit);
    warm.restore(cold);
    GJK::run(warm);
    ASSERT_EQ(warm.size, 4u);
    EXPECT_LT(warm.iterations, cold.iterations);
    CollisionInfo second(a, b);
    ASSERT_TRUE(warm.epa(second));
    // The warm run may end in a different tetrahedron, so depth and normal are compared within
    // tolerances and not bit by bit.
    EXPECT_NEAR(second.contacts[0].depth, first.contacts[0].depth, 1e-4f);
    EXPECT_TRUE(near(second.contacts[0].normal, first.contacts[0].normal, 1e-3f));
}

TEST(GJK, TouchingShapesGiveNoNumberThatIsNotFinite)
{
    phx_test::Scene scene;
    auto* a = scene.add<BoxCollider>(glm::vec3(0), identity, glm::vec3(0.5f));
    // The faces share the plane x = 0.5, so the true depth is zero and the origin lies on the
    // boundary of the difference of the two boxes.
    auto* b = scene.add<BoxCollider>(glm::vec3(1.0f, 0, 0), identity, glm::vec3(0.5f));
    GJK gjk;
    CollisionInfo info(a, b);
    // Touching counts within the loop's tolerances; the contact must be finite and face from a
    // to b, although the polytope's face through the origin has no side of the origin to tell
    // its orientation.
    ASSERT_TRUE(gjk.collision_query(a, b, info));
    ASSERT_EQ(info.contacts.size(), 1u);
    EXPECT_TRUE(phx_test::keeps_conventions(info));
    EXPECT_NEAR(info.contacts[0].depth, 0.0f, 1e-4f);
    EXPECT_GT(info.contacts[0].normal.x, 0.99f);
    // The same with the polytope started by hand from a tetrahedron with a face through the
    // origin.
    Simplex s(a, b, GJK::step_limit);
    // Each row is a corner of a and a corner of b in world space. The differences are (0, 0, 0),
    // (0, 0, -1), (0, 1, 0) and (-1, 0, 1): the first three lie in the plane x = 0 through the
    // origin, and the fourth gives the tetrahedron its volume.
    const glm::vec3 corners[4][2] = {{{0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}},
                                     {{0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
                                     {{0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}},
                                     {{-0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -0.5f}}};
    for (const auto& [on_a, on_b] : corners) {
        SimplexVertex v;
        v.point_a = on_a;
        v.point_b = on_b;
        // The simplex works on w, while the two points are what the contact is rebuilt from, so
        // all three must agree.
        v.w = on_a - on_b;
        s.push_back(v);
    }
    CollisionInfo by_hand(a, b);
    ASSERT_TRUE(s.epa(by_hand));
    ASSERT_EQ(by_hand.contacts.size(), 1u);
    EXPECT_TRUE(phx_test::keeps_conventions(by_hand));
    EXPECT_LE(by_hand.contacts[0].depth, 1e-5f);
}

TEST(GJK, DistanceOfSeparatedAndOverlappingShapes)
{
    phx_test::Scene scene;
    auto* a = scene.add<SphereCollider>(glm::vec3(0), identity, 1.0f);
    auto* b = scene.add<BoxCollider>(glm::vec3(3, 0, 0), identity, glm::vec3(0.5f));
    GJK gjk;
    geometry::ClosestPoints cp;
    ASSERT_TRUE(gjk.distance_query(a, b, cp));
    // The sphere ends at x = 1 and the box begins at x = 2.5, which leaves 1.5.
    EXPECT_NEAR(cp.distance, 1.5f, 1e-4f);
    // A curved surface converges in the distance first, the points within its square root.
    EXPECT_TRUE(near(cp.first, glm::vec3(1, 0, 0), 1e-3f));
    EXPECT_NEAR(cp.second.x, 2.5f, 1e-4f);
    // A distance query leaves no entry behind, unlike a collision query that finds an overlap.
    EXPECT_EQ(gjk.cache_size(), 0u);
    phx_test::Scene::place(b, glm::vec3(1.2f, 0, 0), identity);
    // The box now begins at x = 0.7, inside the sphere. The query still succeeds and reports zero,
    // not a negative distance.
    ASSERT_TRUE(gjk.distance_query(a, b, cp));
    EXPECT_NEAR(cp.distance, 0.0f, 1e-5f);
}

TEST(GJK, RayThroughAHullEntersAndLeavesThroughItsFaces)
{
    phx_test::Scene scene;
    std::vector<glm::vec3> points{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                  {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Twelve triangles, two for each side of the cube from -1 to 1, wound so that their normals
    // point outwards.
    std::vector<geometry::IndexTriple> faces{{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                             {2, 3, 7}, {2, 7, 6}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    auto* hull = scene.add<ConvexHullCollider>(glm::vec3(0), identity, points, faces);
    GJK gjk;
    // t runs from 0 at from to 1 at to. The first ray is 8 long and meets x = -1 after 3 units and
    // x = 1 after 5, hence 3/8 and 5/8.
    struct Case {
        glm::vec3 from, to;
        std::size_t hits;
        float t0;
        glm::vec3 n0;
    };
    const Case cases[] = {
        {{-4, 0.2f, 0}, {4, 0.2f, 0}, 2, 3.0f / 8.0f, {-1, 0, 0}},
        {{0, 0, 0}, {0, 4, 0}, 1, 0.25f, {0, -1, 0}}, // from inside: the exit, normal against the ray
        {{-4, 3, 0}, {4, 3, 0}, 0, 0, {}},
        {{-4, 0, 0}, {-2, 0, 0}, 0, 0, {}}, // ends before the hull
    };
    for (const Case& c : cases) {
        RayCastResult result;
        geometry::Ray ray = geometry::Ray::from_points(c.from, c.to);
        EXPECT_EQ(gjk.raycast(ray, hull, result), c.hits > 0);
        ASSERT_EQ(result.hits().size(), c.hits);
        if (c.hits == 0)
            continue;
        const RayCastHit& first = *result.hits().begin();
        EXPECT_NEAR(first.t, c.t0, 1e-5f);
        EXPECT_TRUE(near(first.normal, c.n0));
        EXPECT_TRUE(near(first.point, ray.point_at(first.t)));
        if (c.hits == 2) {
            // The last hit is the exit through the +x face; its normal is turned against the ray,
            // so it equals the normal of the entry.
            const RayCastHit& second = *result.hits().rbegin();
            EXPECT_NEAR(second.t, 5.0f / 8.0f, 1e-5f);
            EXPECT_TRUE(near(second.normal, glm::vec3(-1, 0, 0)));
        }
    }
}

TEST(GJK, RayMeetsALineSegment)
{
    // The segment has no thickness, so the ray can only touch it: one hit at x = 0, halfway along
    // the ray, and none at y = 1.5, beyond the segment's end.
    LineSegmentCollider segment(glm::vec3(0, -1, 0), glm::vec3(0, 1, 0));
    GJK gjk;
    RayCastResult result;
    ASSERT_TRUE(
        gjk.raycast(geometry::Ray::from_points(glm::vec3(-2, 0.5f, 0), glm::vec3(2, 0.5f, 0)), &segment, result));
    ASSERT_EQ(result.hits().size(), 1u);
    EXPECT_NEAR(result.hits().begin()->t, 0.5f, 1e-4f);
    RayCastResult miss;
    EXPECT_FALSE(
        gjk.raycast(geometry::Ray::from_points(glm::vec3(-2, 1.5f, 0), glm::vec3(2, 1.5f, 0)), &segment, miss));
}

} // namespace
