/*
 * Casts rays at each solid and compares the hits with values worked out by hand. A hit's parameter
 * is the fraction of the ray's length, from 0 at the origin to 1 at the end, and hits are read in
 * rising order. Normals are turned to face the ray, so a hit on the way out has the opposite of
 * the outward normal. The returned flag and the collected hits are separate results, and hits are
 * added to the set passed in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "helpers.hpp"
#include "math/geometry/shape.hpp"

namespace {

using namespace geometry;
using geometry_test::near;

const glm::mat4 identity(1.0f);

// One expected hit in world coordinates.
struct ExpectedHit {
    float parameter;
    glm::vec3 point;
    glm::vec3 normal;
};

// Walks both sequences together, so `expected` must be listed by rising parameter. The size is
// checked first to keep the iterator within the set; a mismatch leaves only this helper, and the
// calling test goes on.
void expect_hits(const RayHits& hits, const std::vector<ExpectedHit>& expected, const char* what)
{
    ASSERT_EQ(hits.size(), expected.size()) << what;
    auto hit = hits.begin();
    for (const ExpectedHit& e : expected) {
        EXPECT_NEAR(hit->parameter, e.parameter, 1e-5f) << what;
        EXPECT_TRUE(near(hit->point, e.point, 1e-4f)) << what;
        EXPECT_TRUE(near(hit->normal, e.normal, 1e-5f)) << what;
        ++hit;
    }
}

const glm::vec3 plus_x(1, 0, 0), down(0, 0, -1);

TEST(SphereRaycast, WorkedCases)
{
    const Sphere sphere(1);
    RayHits through;
    EXPECT_TRUE(sphere.raycast(Ray(glm::vec3(-3, 0, 0), plus_x, 6), through, identity));
    // The ray covers 6 units from x = -3. It enters after 2 and leaves after 4, giving 1/3 and
    // 2/3.
    expect_hits(through, {{1.0f / 3, {-1, 0, 0}, {-1, 0, 0}}, {2.0f / 3, {1, 0, 0}, {-1, 0, 0}}}, "through");
    RayHits short_of;
    // This ray ends at x = -2, before the sphere. The flag is true although no hit is stored, so a
    // true result alone does not promise a hit.
    EXPECT_TRUE(sphere.raycast(Ray(glm::vec3(-3, 0, 0), plus_x, 1), short_of, identity));
    EXPECT_TRUE(short_of.empty());
    RayHits away;
    EXPECT_FALSE(sphere.raycast(Ray(glm::vec3(3, 0, 0), plus_x, 6), away, identity));
    RayHits from_centre;
    EXPECT_TRUE(
        sphere.raycast(Ray(glm::vec3(5, 0, 0), plus_x, 4), from_centre, glm::translate(identity, glm::vec3(5, 0, 0))));
    // Starting inside, the ray has only its exit ahead: 1 unit of 4.
    expect_hits(from_centre, {{0.25f, {6, 0, 0}, {-1, 0, 0}}}, "from the centre");
}

TEST(BoxRaycast, WorkedCases)
{
    const Box box(glm::vec3(1));
    // The quarter turn makes the world x direction run along a local y axis, so the normals have
    // to be turned back into world space to come out as -x.
    const glm::mat4 placed =
        glm::rotate(glm::translate(identity, glm::vec3(10, 0, 0)), glm::radians(90.0f), glm::vec3(0, 0, 1));
    RayHits rotated;
    EXPECT_TRUE(box.raycast(Ray(glm::vec3(5, 0, 0), plus_x, 10), rotated, placed));
    expect_hits(rotated, {{0.4f, {9, 0, 0}, {-1, 0, 0}}, {0.6f, {11, 0, 0}, {-1, 0, 0}}}, "rotated");

    RayHits outside_slab;
    // The ray runs parallel to the slab between y = -1 and y = 1 and lies outside it, so no
    // distance along it can help.
    EXPECT_FALSE(box.raycast(Ray(glm::vec3(-3, 1.5f, 0), plus_x, 6), outside_slab, identity));
    RayHits on_face;
    // A ray exactly in the plane of a face still counts as within the slab.
    EXPECT_TRUE(box.raycast(Ray(glm::vec3(-3, 1, 0), plus_x, 6), on_face, identity));
    EXPECT_EQ(on_face.size(), 2u);

    RayHits edge;
    EXPECT_TRUE(box.raycast(Ray::from_points(glm::vec3(0, 2, 0), glm::vec3(2, 0, 0)), edge, identity));
    // The ray enters the y range and leaves the x range at the same parameter, 0.5. The two
    // crossings merge into one hit, which keeps the normal of the entry.
    expect_hits(edge, {{0.5f, {1, 1, 0}, {0, 1, 0}}}, "edge");
}

// The local ray is the mapped segment, so a scaled box keeps the world parameters, and its
// normals stay perpendicular to the stretched faces.
TEST(BoxRaycast, ScaledBoxKeepsWorldParameters)
{
    const Box box(glm::vec3(1));
    const glm::mat4 stretched = glm::scale(identity, glm::vec3(2, 1, 1));
    RayHits hits;
    EXPECT_TRUE(box.raycast(Ray(glm::vec3(-4, 0, 0), plus_x, 8), hits, stretched));
    expect_hits(hits, {{0.25f, {-2, 0, 0}, {-1, 0, 0}}, {0.75f, {2, 0, 0}, {-1, 0, 0}}}, "stretched");
    // glm takes columns, so this maps local (x, y) to (x + y, y). Normals therefore need the
    // inverse transpose; the matrix itself would turn -y into a slanted direction.
    const glm::mat4 sheared =
        glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(1, 1, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
    RayHits slanted;
    EXPECT_TRUE(box.raycast(Ray(glm::vec3(-0.5f, -3, 0), glm::vec3(0, 1, 0), 6), slanted, sheared));
    ASSERT_FALSE(slanted.empty());
    // Face y = -1 of the sheared box is still the plane y = -1: its normal is -y.
    EXPECT_TRUE(near(slanted.begin()->normal, glm::vec3(0, -1, 0)));
    RayHits flat;
    // Scaling y by 0 leaves a matrix without an inverse, so there is no local ray to cast.
    EXPECT_FALSE(box.raycast(Ray(glm::vec3(-4, 0, 0), plus_x, 8), flat, glm::scale(identity, glm::vec3(1, 0, 1))));
}

TEST(CylinderRaycast, WorkedCases)
{
    // Radius 1 and full height 2, so the discs are at z = 1 and z = -1.
    const Cylinder cylinder(1, 2);
    RayHits along;
    EXPECT_TRUE(cylinder.raycast(Ray(glm::vec3(0, 0, 5), down, 10), along, identity));
    // For a ray along the axis only the disc it enters is expected: from z = 5 to z = 1 is 4 of 10
    // units.
    expect_hits(along, {{0.4f, {0, 0, 1}, {0, 0, 1}}}, "along the axis");
    RayHits inside;
    EXPECT_FALSE(cylinder.raycast(Ray(glm::vec3(0, 0, 0.5f), down, 10), inside, identity));
    RayHits across;
    EXPECT_TRUE(cylinder.raycast(Ray(glm::vec3(-3, 0, 0), plus_x, 6), across, identity));
    expect_hits(across, {{1.0f / 3, {-1, 0, 0}, {-1, 0, 0}}, {2.0f / 3, {1, 0, 0}, {-1, 0, 0}}}, "across");
    RayHits slanted;
    EXPECT_TRUE(cylinder.raycast(Ray::from_points(glm::vec3(0, 0, 3), glm::vec3(2, 0, -3)), slanted, identity));
    // At 1/3 the ray is at z = 1 with x = 2/3, inside the top disc. At 0.5 it reaches x = 1 at z =
    // 0 and leaves through the side.
    expect_hits(slanted, {{1.0f / 3, {2.0f / 3, 0, 1}, {0, 0, 1}}, {0.5f, {1, 0, 0}, {-1, 0, 0}}}, "slanted");
}

// A small cylinder and a ray about one degree off its axis: it enters through the side at z = 0
// and leaves through the bottom disc. A tolerance on raw products of lengths would take the ray
// for parallel and miss the cylinder.
TEST(CylinderRaycast, SmallCylinderNearlyParallelRay)
{
    const Cylinder cylinder(0.05f, 0.1f);
    RayHits hits;
    EXPECT_TRUE(
        cylinder.raycast(Ray::from_points(glm::vec3(0.06f, 0, 0.5f), glm::vec3(0.04f, 0, -0.5f)), hits, identity));
    ASSERT_EQ(hits.size(), 2u);
    const RayHit& enter = *hits.begin();
    EXPECT_TRUE(near(enter.point, glm::vec3(0.05f, 0, 0), 1e-6f));
    EXPECT_TRUE(near(enter.normal, glm::vec3(1, 0, 0), 1e-5f));
    // The bottom disc at z = -0.05 is reached at parameter 0.55, where x = 0.06 - 0.02 * 0.55 =
    // 0.049.
    EXPECT_TRUE(near(hits.rbegin()->point, glm::vec3(0.049f, 0, -0.05f), 1e-6f));
}

TEST(ConeRaycast, WorkedCase)
{
    // The base of radius 1 is at z = -1 and the tip at z = 1, so the radius at height z is (1 - z)
    // / 2.
    const Cone cone(1, 2);
    RayHits hits;
    EXPECT_TRUE(cone.raycast(Ray(glm::vec3(-3, 0, -0.5f), plus_x, 6), hits, identity));
    const float s5 = std::sqrt(5.0f);
    // At z = -0.5 the radius is 0.75, so the hits are 2.25 and 3.75 units along a ray of 6. The
    // outward normal at the exit is (2, 0, 1) / sqrt(5), reversed here to face the ray.
    expect_hits(hits,
                {{0.375f, {-0.75f, 0, -0.5f}, glm::vec3(-2, 0, 1) / s5},
                 {0.625f, {0.75f, 0, -0.5f}, glm::vec3(-2, 0, -1) / s5}},
                "cone");
    RayHits base;
    EXPECT_TRUE(cone.raycast(Ray(glm::vec3(0.2f, 0, -3), glm::vec3(0, 0, 1), 6), base, identity));
    ASSERT_EQ(base.size(), 2u);
    EXPECT_TRUE(near(base.begin()->normal, glm::vec3(0, 0, -1)));
    EXPECT_NEAR(base.begin()->point.z, -1.0f, 1e-6f);
    // At x = 0.2 the side is met where (1 - z) / 2 = 0.2, which is z = 0.6.
    EXPECT_NEAR(base.rbegin()->point.z, 0.6f, 1e-5f);
}

TEST(CapsuleRaycast, WorkedCases)
{
    const Capsule capsule(1, 4);
    RayHits along;
    EXPECT_TRUE(capsule.raycast(Ray(glm::vec3(0, 0, 5), down, 10), along, identity));
    // The tips are at z = 2 and z = -2, which is 3 and 7 units from the origin of the ray.
    expect_hits(along, {{0.3f, {0, 0, 2}, {0, 0, 1}}, {0.7f, {0, 0, -2}, {0, 0, 1}}}, "along the axis");
    RayHits cap;
    // At z = 1.5 the ray is above the straight part, which ends at z = 1, so both hits must come
    // from the upper cap and not from the side extended upward.
    EXPECT_TRUE(capsule.raycast(Ray(glm::vec3(-3, 0, 1.5f), plus_x, 6), cap, identity));
    EXPECT_EQ(cap.size(), 2u);
    RayHits miss;
    EXPECT_FALSE(capsule.raycast(Ray(glm::vec3(-3, 0, 5), plus_x, 6), miss, identity));
}

// Only the capsule's own crossings are reduced to two: hits already in the set stay.
TEST(CapsuleRaycast, KeepsEarlierHitsOfTheSet)
{
    RayHits hits;
    // Parameters 0.1 and 0.9 enclose the capsule's own 0.3 and 0.7. Reducing the whole set to its
    // first and last hit would drop the capsule's.
    hits.insert(RayHit{glm::vec3(0, 0, 4), 0.1f, glm::vec3(0, 0, 1)});
    hits.insert(RayHit{glm::vec3(0, 0, -4), 0.9f, glm::vec3(0, 0, 1)});
    EXPECT_TRUE(Capsule(1, 4).raycast(Ray(glm::vec3(0, 0, 5), down, 10), hits, identity));
    EXPECT_EQ(hits.size(), 4u);
}

TEST(ShapeRaycast, RaysWithoutExtentAreRejected)
{
    // One ray has no length and the other no direction. Both start at the centre of each shape, so
    // being too far away cannot explain the rejection.
    const Ray empty(glm::vec3(0), plus_x, 0);
    const Ray aimless(glm::vec3(0), glm::vec3(0), 5);
    const std::vector<std::shared_ptr<Shape>> shapes = {
        std::make_shared<Sphere>(1.0f), std::make_shared<Box>(glm::vec3(1)), std::make_shared<Cylinder>(1.0f, 2.0f),
        std::make_shared<Cone>(1.0f, 2.0f), std::make_shared<Capsule>(1.0f, 4.0f)};
    for (const auto& shape : shapes) {
        RayHits hits;
        EXPECT_FALSE(shape->raycast(empty, hits, identity));
        EXPECT_FALSE(shape->raycast(aimless, hits, identity));
        EXPECT_TRUE(hits.empty());
    }
}

} // namespace
