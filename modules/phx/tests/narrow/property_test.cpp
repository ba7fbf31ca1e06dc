// Random convex pairs against reference answers: brute-force distances, the smallest overlap
// over the separating axes, and the contact conventions on every contact.

#include <gtest/gtest.h>

#include "contact_checks.hpp"
#include "phx/coll/narrow/gjk.hpp"
#include "phx/coll/narrow/primitive_contacts.hpp"
#include "phx/coll/narrow/vclip.hpp"
#include "support/polyhedra.hpp"
#include "support/scene.hpp"

namespace {

using namespace phx::coll;
using namespace phx_test;

// Two polyhedra in local coordinates with their placements. The reference functions and the
// colliders are all built from this one description, so both sides of a comparison see the same
// shapes.
struct HullPair {
    Polyhedron a, b;
    glm::vec3 ta, tb;
    glm::quat qa, qb;
    float size; // the larger of the two extents

    // The placed points are passed along with the unplaced polyhedron, since a rigid motion
    // changes only the positions and not how the vertices are connected.
    float distance() const { return brute_distance(placed(a, ta, qa), a, placed(b, tb, qb), b); }
    std::pair<Collider*, Collider*> colliders(Scene& scene) const
    {
        return {scene.add<ConvexHullCollider>(ta, qa, a.points, a.faces),
                scene.add<ConvexHullCollider>(tb, qb, b.points, b.faces)};
    }
    // Positive when the hulls overlap, by the least amount over the axes, and negative when an
    // axis separates them.
    float overlap() const { return axis_overlap(placed(a, ta, qa), a, placed(b, tb, qb), b); }
};

// Distance from the local origin to the farthest vertex. It serves as the scale for tolerances,
// because rounding error grows with the size of the shapes.
float extent(const Polyhedron& p)
{
    float r = 0.0f;
    for (const glm::vec3& v : p.points)
        r = std::max(r, glm::length(v));
    return r;
}

HullPair random_pair(Random& random, float spread)
{
    // Braces evaluate their initialisers from left to right, so the order of the random draws is
    // fixed. Reordering the members would change every pair the tests see.
    HullPair pair{random_polyhedron(random), random_polyhedron(random), glm::vec3(0), random.vec(-spread, spread),
                  random.rotation(),         random.rotation(),         0.0f};
    pair.size = std::max(extent(pair.a), extent(pair.b));
    return pair;
}

TEST(NarrowProperties, DistancesOfSeparatedHullsMatchTheBruteForce)
{
    Random random(11);
    GJK gjk;
    VClip vclip;
    int separated = 0;
    for (int round = 0; round < 200; ++round) {
        HullPair pair = random_pair(random, 3.0f);
        float brute = pair.distance();
        // Pairs that overlap or nearly touch are left out: there rounding alone could decide the
        // verdicts, and this test expects a clear separation.
        if (pair.overlap() > -1e-3f || brute < 1e-3f)
            continue;
        ++separated;
        Scene scene;
        auto [a, b] = pair.colliders(scene);
        geometry::ClosestPoints g, v;
        ASSERT_TRUE(gjk.distance_query(a, b, g));
        EXPECT_NEAR(g.distance, brute, 1e-4f * pair.size) << "GJK, round " << round;
        // The two closest points must be as far apart as the reported distance, which catches
        // points that belong to another feature pair.
        EXPECT_NEAR(glm::distance(g.first, g.second), g.distance, 1e-4f * pair.size);
        ASSERT_TRUE(vclip.distance_query(a, b, v)) << "round " << round;
        EXPECT_NEAR(v.distance, brute, 1e-4f * pair.size) << "V-Clip, round " << round;
        CollisionInfo info(a, b);
        EXPECT_FALSE(gjk.collision_query(a, b, info)) << round;
        EXPECT_FALSE(vclip.collision_query(a, b, info)) << round;
        // The separated pair keeps its closest features for the next query.
        EXPECT_TRUE(vclip.cached(a, b).has_value());
    }
    // Guards against a change in the generator that would skip most rounds and let the test pass
    // while checking almost nothing.
    EXPECT_GT(separated, 100);
}

TEST(NarrowProperties, OverlapVerdictsAgreeAwayFromContact)
{
    Random random(12);
    GJK gjk;
    VClip vclip;
    int overlapping = 0;
    for (int round = 0; round < 300; ++round) {
        // Half the spread of the distance test brings the hulls closer together, so that enough of
        // them overlap.
        HullPair pair = random_pair(random, 1.5f);
        float overlap = pair.overlap();
        if (std::abs(overlap) < 1e-3f)
            continue;
        Scene scene;
        auto [a, b] = pair.colliders(scene);
        CollisionInfo gi(a, b), vi(a, b);
        bool expected = overlap > 0.0f;
        overlapping += expected;
        EXPECT_EQ(gjk.collision_query(a, b, gi), expected) << "GJK, round " << round << " overlap " << overlap;
        EXPECT_EQ(vclip.collision_query(a, b, vi), expected) << "V-Clip, round " << round << " overlap " << overlap;
        if (expected) {
            ASSERT_EQ(gi.contacts.size(), 1u);
            EXPECT_TRUE(keeps_conventions(gi)) << round;
            // The expansion ends on the face of the difference nearest to the origin, so its depth
            // must equal the least overlap over the axes, with the sign turned.
            EXPECT_NEAR(-gi.contacts[0].depth, overlap, 1e-4f * pair.size) << "polytope depth, round " << round;
            ASSERT_EQ(vi.contacts.size(), 1u);
            EXPECT_TRUE(keeps_conventions(vi)) << round;
            // V-Clip's depth is held only to a sign, not to the least overlap.
            EXPECT_LE(vi.contacts[0].depth, 1e-5f);
        }
    }
    EXPECT_GT(overlapping, 50);
}

// The true penetration of two boxes: the least overlap over the 15 separating axes.
float box_reference(const BoxPose& a, const BoxPose& b)
{
    // Placing takes a quaternion, while the pose keeps its rotation as a matrix, hence the
    // conversion.
    auto corners = [](const BoxPose& box) {
        Polyhedron p = box_polyhedron(box.half_extents);
        glm::quat q = glm::quat_cast(box.rotation);
        return placed(p, box.position, q);
    };
    Polyhedron pa = box_polyhedron(a.half_extents), pb = box_polyhedron(b.half_extents);
    return axis_overlap(corners(a), pa, corners(b), pb);
}

TEST(NarrowProperties, BoxDepthsMatchTheSeparatingAxes)
{
    Random random(13);
    GJK gjk;
    int compared = 0, exact = 0;
    for (int round = 0; round < 300; ++round) {
        Scene scene;
        const glm::vec3 ha = random.vec(0.2f, 1.0f), hb = random.vec(0.2f, 1.0f);
        auto* a = scene.add<BoxCollider>(random.vec(-0.5f, 0.5f), random.rotation(), ha);
        auto* b = scene.add<BoxCollider>(random.vec(-1.2f, 1.2f), random.rotation(), hb);
        const BoxPose pa = box_pose(*a), pb = box_pose(*b);
        const float reference = box_reference(pa, pb);
        const float size = std::max(glm::length(ha), glm::length(hb));
        if (std::abs(reference) < 1e-3f)
            continue;
        // The info for the exchanged call names its colliders in exchanged order too, to match the
        // arguments passed later.
        CollisionInfo bi(a, b), gi(a, b), swapped(b, a);
        BoxContacts raw;
        bool expected = reference > 0.0f;
        EXPECT_EQ(box_box_contacts(pa, pb, raw), expected) << round;
        EXPECT_EQ(box_box(a, b, bi), expected) << round;
        EXPECT_EQ(gjk.collision_query(a, b, gi), expected) << round;
        if (!expected)
            continue;
        ++compared;
        EXPECT_TRUE(keeps_conventions(bi)) << round;
        EXPECT_TRUE(keeps_conventions(gi)) << round;
        EXPECT_NEAR(-gi.contacts[0].depth, reference, 1e-4f * size) << "polytope, round " << round;
        // An edge axis must beat the best axis so far by 5 % to win, so the routine may settle
        // for an axis up to 5 % deeper than the least one; it matches the reference otherwise.
        float boxes = -deepest(bi);
        EXPECT_LE(boxes, reference * 1.05f + 1e-4f * size) << "box-box, round " << round;
        exact += std::abs(boxes - reference) <= 1e-4f * size;
        // Exchanging the boxes turns the normal round.
        ASSERT_TRUE(box_box(b, a, swapped));
        EXPECT_TRUE(near(swapped.contacts[0].normal, -bi.contacts[0].normal, 1e-4f)) << round;
    }
    EXPECT_GT(compared, 100);
    // The allowance above must stay the exception: at least 80 % of the compared pairs have to hit
    // the least overlap. With 150 pairs that means 120.
    EXPECT_GE(exact, compared * 8 / 10);
}

TEST(NarrowProperties, SpheresAndCapsulesMeasureAnalytically)
{
    Random random(14);
    GJK gjk;
    for (int round = 0; round < 100; ++round) {
        Scene scene;
        // The height includes both caps, so it is drawn as at least twice the radius, and the
        // straight part is whatever remains.
        const float ra = random.uniform(0.2f, 1.0f), rb = random.uniform(0.2f, 1.0f), h = 2 * rb + random.uniform(0, 2);
        const glm::vec3 ca = random.vec(-0.3f, 0.3f), cb = random.vec(-3, 3);
        const glm::quat q = random.rotation();
        auto* a = scene.add<SphereCollider>(ca, identity, ra);
        auto* b = scene.add<CapsuleCollider>(cb, q, rb, h);
        // Half the length of the segment between the cap centres: a height of 2 and a radius of
        // 0.5 give 0.5. The lower bound of zero absorbs rounding when the height is barely twice
        // the radius.
        const float half = std::max(0.0f, (h - 2 * rb) / 2);
        const glm::vec3 axis = q * glm::vec3(0, 0, 1);
        const glm::vec3 p0 = cb - axis * half, p1 = cb + axis * half;
        // A capsule is every point within its radius of that segment, so the gap is the distance
        // from the sphere's centre to the segment less both radii.
        const float expected = geometry::closest_points_point_segment(ca, p0, p1, 1e-7f).distance - ra - rb;
        // Skipping here also drops the two-sphere comparison for this round.
        if (std::abs(expected) < 1e-3f)
            continue;
        geometry::ClosestPoints cp;
        ASSERT_TRUE(gjk.distance_query(a, b, cp));
        CollisionInfo info(a, b);
        EXPECT_EQ(gjk.collision_query(a, b, info), expected < 0) << round;
        if (expected > 0)
            EXPECT_NEAR(cp.distance, expected, 1e-4f * (h + ra)) << round;
        else
            EXPECT_TRUE(keeps_conventions(info)) << round;

        // Two spheres, with the sphere routine beside GJK.
        auto* s = scene.add<SphereCollider>(cb, identity, rb);
        const float gap = glm::distance(ca, cb) - ra - rb;
        if (std::abs(gap) < 1e-3f)
            continue;
        CollisionInfo ss(a, s), sg(a, s), reverse(s, a);
        EXPECT_EQ(sphere_sphere(a, s, ss), gap < 0) << round;
        EXPECT_EQ(gjk.collision_query(a, s, sg), gap < 0) << round;
        ASSERT_TRUE(gjk.distance_query(a, s, cp));
        // Separated spheres store no contact, so the round has to end before the contact lists are
        // read.
        if (gap > 0) {
            EXPECT_NEAR(cp.distance, gap, 1e-4f) << round;
            continue;
        }
        EXPECT_NEAR(ss.contacts[0].depth, gap, 1e-5f);
        EXPECT_TRUE(keeps_conventions(ss));
        ASSERT_TRUE(sphere_sphere(s, a, reverse));
        EXPECT_TRUE(near(reverse.contacts[0].normal, -ss.contacts[0].normal));
    }
}

TEST(NarrowProperties, SphereBoxContactsKeepTheConventions)
{
    Random random(15);
    for (int round = 0; round < 200; ++round) {
        Scene scene;
        auto* s = scene.add<SphereCollider>(random.vec(-1.2f, 1.2f), identity, random.uniform(0.1f, 0.6f));
        auto* b = scene.add<BoxCollider>(glm::vec3(0), random.rotation(), random.vec(0.2f, 0.8f));
        CollisionInfo info(s, b);
        // Misses are not judged here; only the contacts of the hits have to keep the conventions
        // under arbitrary rotations of the box.
        if (sphere_box(s, b, info)) {
            EXPECT_TRUE(keeps_conventions(info)) << round;
        }
    }
}

TEST(NarrowProperties, WarmVClipRepeatsTheDistanceInFewerCalls)
{
    Random random(16);
    VClip vclip;
    int fewer = 0, compared = 0;
    for (int round = 0; round < 50; ++round) {
        HullPair pair = random_pair(random, 3.0f);
        // The margin is ten times that of the other tests, which keeps clear of pairs where the
        // search could end in an overlap.
        if (pair.overlap() > -1e-2f)
            continue;
        Scene scene;
        auto [a, b] = pair.colliders(scene);
        geometry::ClosestPoints cold, warm;
        ASSERT_TRUE(vclip.distance_query(a, b, cold));
        // last_calls reports on the latest query only, so the count has to be saved before the
        // warm one runs.
        int cold_calls = vclip.last_calls();
        ASSERT_TRUE(vclip.distance_query(a, b, warm));
        EXPECT_FLOAT_EQ(warm.distance, cold.distance) << round;
        // The second query starts from the features the first one ended on, so it may never need
        // more calls. It can need equally many when the cold search happened to begin at the
        // closest features.
        EXPECT_LE(vclip.last_calls(), cold_calls);
        fewer += vclip.last_calls() < cold_calls;
        ++compared;
    }
    // A strict gain is asked of more than half the pairs. With no pairs compared this reads 0 > 0
    // and fails, so the test cannot pass empty.
    EXPECT_GT(fewer, compared / 2);
}

} // namespace
