/*
 * Tests the closed-form contact routines for boxes and spheres against results worked out by hand.
 * The box cases go from the choice of a separating axis, through clipping one face against the
 * other, to culling the clipped points down to four, and they call the helpers of these steps
 * directly as well as the whole routine. The sphere cases cover touching, a centre inside the box,
 * and directions that are undefined or tied. Normals point from the first collider to the second
 * and overlap is a negative depth.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "contact_checks.hpp"
#include "phx/coll/narrow/primitive_contacts.hpp"
#include "support/scene.hpp"

namespace {

using namespace phx::coll;
using phx_test::about;
using phx_test::identity;
using phx_test::near;

const glm::vec3 half(0.5f);

// The order in which the clip emits its points is not part of the contract, so the face test looks
// for each corner anywhere in the list.
bool has_point(const std::vector<glm::vec3>& points, const glm::vec3& p)
{
    return std::any_of(points.begin(), points.end(), [&](const glm::vec3& q) { return near(q, p, 1e-4f); });
}

TEST(BoxBox, FacesOverlappingByATenthGiveTheFourCornersOfTheInnerFace)
{
    phx_test::Scene scene;
    auto* a = scene.add<BoxCollider>(glm::vec3(0), identity, half);
    // a's face lies at x = 0.5 and b's at x = 0.4, so every contact has its point_a on the first
    // plane and its point_b on the second, 0.1 apart.
    auto* b = scene.add<BoxCollider>(glm::vec3(0.9f, 0, 0), identity, half);
    CollisionInfo info(a, b);
    ASSERT_TRUE(box_box(a, b, info));
    ASSERT_EQ(info.contacts.size(), 4u);
    std::vector<glm::vec3> on_a, on_b;
    for (const Contact& c : info.contacts) {
        EXPECT_TRUE(near(c.normal, glm::vec3(1, 0, 0)));
        EXPECT_NEAR(c.depth, -0.1f, 1e-5f);
        on_a.push_back(c.point_a);
        on_b.push_back(c.point_b);
    }
    for (float y : {-0.5f, 0.5f}) {
        for (float z : {-0.5f, 0.5f}) {
            EXPECT_TRUE(has_point(on_b, glm::vec3(0.4f, y, z)));
            EXPECT_TRUE(has_point(on_a, glm::vec3(0.5f, y, z)));
        }
    }
    EXPECT_TRUE(phx_test::keeps_conventions(info));
}

// Hand-worked pairs: (placement of b, expected count, normal, depth of every contact).
TEST(BoxBox, HandWorkedPlacements)
{
    // The code range bounds the axis the routine reports. In this table 1, 2 and 3 go with a's x,
    // y and z faces; cases that do not collide leave the range unused.
    struct Case {
        const char* what;
        glm::vec3 position;
        glm::quat rotation;
        glm::vec3 half_b;
        bool collides;
        std::size_t count;
        int code_lo, code_hi;
        glm::vec3 normal;
        float depth;
    };
    const Case cases[] = {
        {"faces touching", {1.0f, 0, 0}, identity, half, true, 4, 1, 1, {1, 0, 0}, 0.0f},
        {"apart", {1.01f, 0, 0}, identity, half, false, 0, 0, 0, {}, 0},
        {"b below a: face of a", {0, -0.95f, 0}, identity, half, true, 4, 2, 2, {0, -1, 0}, -0.05f},
        // b's square face turned by 45 degrees: the clip gives an octagon, four points stay.
        {"octagon", {0.9f, 0, 0}, about({1, 0, 0}, 45), {0.5f, 0.6f, 0.6f}, true, 4, 1, 1, {1, 0, 0}, -0.1f},
        // a small box under a large one: both z faces separate equally, the first is taken.
        {"small on large, tie to the first axis", {0, 0, 1.4f}, identity, {2, 2, 1}, true, 4, 3, 3, {0, 0, 1}, -0.1f},
    };
    for (const Case& c : cases) {
        phx_test::Scene scene;
        auto* a = scene.add<BoxCollider>(glm::vec3(0), identity, half);
        auto* b = scene.add<BoxCollider>(c.position, c.rotation, c.half_b);
        CollisionInfo info(a, b);
        // The raw call exposes the axis code, which CollisionInfo does not carry; both calls must
        // reach the same verdict.
        BoxContacts raw;
        EXPECT_EQ(box_box_contacts(box_pose(*a), box_pose(*b), raw), c.collides) << c.what;
        EXPECT_EQ(box_box(a, b, info), c.collides) << c.what;
        ASSERT_EQ(info.contacts.size(), c.count) << c.what;
        // The raw result is only read after a hit, since a separated pair has no contact axis to
        // report.
        if (!c.collides)
            continue;
        EXPECT_GE(raw.axis_code, c.code_lo) << c.what;
        EXPECT_LE(raw.axis_code, c.code_hi) << c.what;
        for (const Contact& k : info.contacts) {
            EXPECT_TRUE(near(k.normal, c.normal)) << c.what;
            EXPECT_NEAR(k.depth, c.depth, 1e-5f) << c.what;
        }
        EXPECT_TRUE(phx_test::keeps_conventions(info)) << c.what;
    }
}

TEST(BoxBox, CrossedEdgesGiveOneEdgeContact)
{
    phx_test::Scene scene;
    // Turned by 45 degrees, a unit cube shows an edge at r, about 0.7071, where it would otherwise
    // show a face at 0.5.
    const float r = std::sqrt(0.5f); // half diagonal of a unit square
    // a's edge along z at x = r, b's edge along y at x = 1.3142 - r: 0.1 of overlap along x.
    auto* a = scene.add<BoxCollider>(glm::vec3(0), about({0, 0, 1}, 45), half);
    auto* b = scene.add<BoxCollider>(glm::vec3(2 * r - 0.1f, 0, 0), about({0, 1, 0}, 45), half);
    BoxContacts raw;
    ASSERT_TRUE(box_box_contacts(box_pose(*a), box_pose(*b), raw));
    // Codes from 7 upwards stand for axes made from an edge of each box, which give one contact
    // where a face gives up to four.
    EXPECT_GE(raw.axis_code, 7);
    CollisionInfo info(a, b);
    ASSERT_TRUE(box_box(a, b, info));
    ASSERT_EQ(info.contacts.size(), 1u);
    const Contact& c = info.contacts[0];
    EXPECT_TRUE(near(c.normal, glm::vec3(1, 0, 0), 1e-4f));
    EXPECT_NEAR(c.depth, -0.1f, 1e-4f);
    // The contact points lie where the two edges cross in the y-z plane: a's at x = 0.7071 and b's
    // at 0.6071.
    EXPECT_TRUE(near(c.point_a, glm::vec3(r, 0, 0), 1e-4f));
    EXPECT_TRUE(near(c.point_b, glm::vec3(r - 0.1f, 0, 0), 1e-4f));
}

TEST(BoxBox, OctagonIsClippedToEightPointsAndTheDeepestIsKeptFirst)
{
    // The incident square of half diagonal 0.6 sqrt 2, turned by 45 degrees, over a square of
    // half size 0.5: eight crossings.
    const float k = 0.6f;
    // Scaled below, the diamond has its corners 0.8485 from the centre. They stick out over the
    // sides of the rectangle, while the rectangle's own corners lie outside the diamond, as 0.5 +
    // 0.5 exceeds 0.8485. Each side is therefore cut twice, for example at (0.5, 0.3485) and (0.5,
    // -0.3485).
    std::array<glm::vec2, 4> quad{glm::vec2(0, -2 * k), glm::vec2(2 * k, 0), glm::vec2(0, 2 * k), glm::vec2(-2 * k, 0)};
    for (glm::vec2& p : quad)
        p *= std::sqrt(0.5f);
    std::array<glm::vec2, 8> out;
    // A count of eight fills the whole array, so the loop below reads no unset points.
    ASSERT_EQ(intersect_rect_quad(glm::vec2(0.5f), quad, out), 8u);
    for (const glm::vec2& p : out) {
        EXPECT_LE(std::abs(p.x), 0.5f + 1e-6f);
        EXPECT_LE(std::abs(p.y), 0.5f + 1e-6f);
    }

    // Tilting b a little makes one side deeper; the deepest point must be among the four.
    phx_test::Scene scene;
    auto* a = scene.add<BoxCollider>(glm::vec3(0), identity, half);
    // The 45 degree turn about x is applied first and the tilt of one degree about z after it.
    auto* b = scene.add<BoxCollider>(glm::vec3(0.9f, 0, 0), about({0, 0, 1}, 1) * about({1, 0, 0}, 45),
                                     glm::vec3(0.5f, 0.6f, 0.6f));
    CollisionInfo info(a, b);
    ASSERT_TRUE(box_box(a, b, info));
    ASSERT_EQ(info.contacts.size(), 4u);
    // Depths are negative in overlap, so the deepest contact is the one no other depth falls
    // below. Culling down to four points must not lose it.
    float first = info.contacts[0].depth;
    for (const Contact& c : info.contacts)
        EXPECT_LE(first, c.depth + 1e-7f);
    EXPECT_TRUE(phx_test::keeps_conventions(info));
}

TEST(BoxBox, CullingSpreadsPointsByAngle)
{
    // Eight points on a circle: four picks from index 2 take every second one.
    std::array<glm::vec2, 8> ring;
    for (int i = 0; i < 8; ++i)
        ring[i] = glm::vec2(std::cos(i * 0.7853982f), std::sin(i * 0.7853982f));
    std::size_t picked[4];
    // Of 8 points 4 are wanted, starting with index 2. The picks lie a quarter turn apart, which
    // is two steps on this ring, so they wrap from 6 to 0.
    cullPoints2(ring.data(), 8, 4, 2, picked);
    std::vector<std::size_t> got(picked, picked + 4);
    EXPECT_EQ(got, (std::vector<std::size_t>{2, 4, 6, 0}));
}

TEST(BoxBox, ParallelLinesMeetAtTheirStarts)
{
    // Parallel lines have no unique closest pair, and the usual solution would divide by zero; the
    // parameters must come back as exactly zero.
    glm::vec2 t = line_closest_approach(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(1, 0, 0));
    EXPECT_EQ(t, glm::vec2(0));
    // The first line runs along x and reaches x = 2 at t = 2; the second starts at z = -3 and
    // reaches z = 0 at t = 3.
    t = line_closest_approach(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(2, 1, -3), glm::vec3(0, 0, 1));
    // The pair is padded with a zero because near compares three components.
    EXPECT_TRUE(near(glm::vec3(t, 0), glm::vec3(2, 3, 0)));
}

TEST(SphereSphere, TouchingCountsAndConcentricSpheresStillCollide)
{
    struct Case {
        glm::vec3 b;
        bool collides;
        glm::vec3 normal;
        float depth;
    };
    // Both radii are 1, so the depth is the distance between the centres less 2. The nearly
    // concentric case still uses its real distance of 0.001 for the depth and replaces only the
    // normal.
    const Case cases[] = {
        {{2, 0, 0}, true, {1, 0, 0}, 0.0f},
        {{2.0001f, 0, 0}, false, {}, 0},
        {{0, 1, 0}, true, {0, 1, 0}, -1.0f},
        // within about 3 mm: the direction between the centres is noise, a fixed one is used
        {{0.001f, 0, 0}, true, {0, 0, 1}, 0.001f - 2.0f},
        {{0, 0, 0}, true, {0, 0, 1}, -2.0f},
    };
    for (const Case& c : cases) {
        phx_test::Scene scene;
        auto* a = scene.add<SphereCollider>(glm::vec3(0), identity, 1.0f);
        auto* b = scene.add<SphereCollider>(c.b, identity, 1.0f);
        CollisionInfo info(a, b);
        ASSERT_EQ(sphere_sphere(a, b, info), c.collides) << c.b.x;
        if (!c.collides) {
            EXPECT_TRUE(info.contacts.empty());
            continue;
        }
        ASSERT_EQ(info.contacts.size(), 1u);
        EXPECT_TRUE(near(info.contacts[0].normal, c.normal));
        EXPECT_NEAR(info.contacts[0].depth, c.depth, 1e-5f);
        EXPECT_TRUE(phx_test::keeps_conventions(info));
    }
}

TEST(SphereBox, CentreInsideUsesTheNearestFace)
{
    phx_test::Scene scene;
    // The centre is 0.2 from the +y face, 0.9 from the +x face and 1 from the z faces, so the +y
    // face wins.
    auto* s = scene.add<SphereCollider>(glm::vec3(0.1f, 0.3f, 0), identity, 0.25f);
    auto* b = scene.add<BoxCollider>(glm::vec3(0), identity, glm::vec3(1, 0.5f, 1));
    CollisionInfo info(s, b);
    ASSERT_TRUE(sphere_box(s, b, info));
    ASSERT_EQ(info.contacts.size(), 1u);
    const Contact& c = info.contacts[0];
    EXPECT_TRUE(near(c.normal, glm::vec3(0, -1, 0))); // the inward normal of the +y face
    // To leave through that face the sphere must move by the 0.2 to the face and then by its whole
    // radius.
    EXPECT_NEAR(c.depth, -(0.2f + 0.25f), 1e-5f);
    EXPECT_TRUE(near(c.point_b, glm::vec3(0.1f, 0.5f, 0)));
    EXPECT_TRUE(phx_test::keeps_conventions(info));
}

TEST(SphereBox, OutsideCasesAndTheCorner)
{
    struct Case {
        glm::vec3 centre;
        bool collides;
        glm::vec3 normal;
        float depth;
    };
    // This centre is about 0.179 beyond the box on each axis, less than the radius of 0.3, yet
    // 0.31 from the corner in a straight line.
    const float d = 0.5f + 0.31f / std::sqrt(3.0f);
    const Case cases[] = {
        {{0, 0, 0.7f}, true, {0, 0, -1}, -0.1f}, // over the top face
        {{0, 0, 0.8f}, true, {0, 0, -1}, 0.0f},  // touching
        {{0, 0, 0.81f}, false, {}, 0},           // per-axis rejection
        {{d, d, d}, false, {}, 0},               // just off the corner: bounds pass, distance fails
    };
    for (const Case& c : cases) {
        phx_test::Scene scene;
        auto* s = scene.add<SphereCollider>(c.centre, identity, 0.3f);
        auto* b = scene.add<BoxCollider>(glm::vec3(0), identity, half);
        CollisionInfo info(s, b);
        ASSERT_EQ(sphere_box(s, b, info), c.collides) << c.centre.z;
        if (!c.collides)
            continue;
        // The contact is read without a check of its own, so a hit must have stored at least one.
        EXPECT_TRUE(near(info.contacts[0].normal, c.normal));
        EXPECT_NEAR(info.contacts[0].depth, c.depth, 1e-5f);
        EXPECT_TRUE(phx_test::keeps_conventions(info));
    }
}

TEST(SphereBox, InnerFaceTiesKeepTheEarlierFace)
{
    glm::vec3 q, n;
    // From the centre all six faces are 1 away and +x is kept. With the point moved to z = -0.5
    // the -z face is nearest, and q is the point's projection onto it.
    EXPECT_FLOAT_EQ(box_inner_face(glm::vec3(1), glm::vec3(0), q, n), 1.0f);
    EXPECT_EQ(n, glm::vec3(1, 0, 0));
    EXPECT_FLOAT_EQ(box_inner_face(glm::vec3(1), glm::vec3(0, 0, -0.5f), q, n), 0.5f);
    EXPECT_EQ(n, glm::vec3(0, 0, -1));
    EXPECT_EQ(q, glm::vec3(0, 0, -1));
}

} // namespace
