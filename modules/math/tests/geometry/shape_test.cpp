/*
 * Pins down how the collision shapes answer geometric questions: the farthest point in a direction
 * (support), the world box under a transform (aabb), the convex and primitive flags, and the
 * checks a convex hull makes when it is built. Expected values are worked by hand, compared
 * exactly where the arithmetic allows and through near where roots or rotations round. The cases
 * also fix tie-breaking and degenerate input, which callers could otherwise see change unnoticed.
 * Tests share only the constant identity transform and the corner points of one tetrahedron.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "helpers.hpp"
#include "math/geometry/shape.hpp"

namespace {

using namespace geometry;
using geometry_test::near;

const glm::mat4 identity(1.0f);

TEST(ShapeSupport, WorkedCases)
{
    const Box box(glm::vec3(1, 2, 3));
    const Cylinder cylinder(1, 4);
    const Cone cone(1, 2);
    const Capsule capsule(1, 4);
    const LineSegment segment(glm::vec3(0), glm::vec3(1, 0, 0));
    struct Case {
        const Shape* shape;
        glm::vec3 d;
        glm::vec3 expected;
    };
    // Zero components are ties with a fixed answer: the box takes its positive side, cylinder and
    // capsule their +z end, the segment its first point. Heights are full lengths centred on the
    // origin, and the capsule's includes its caps, so Capsule(1, 4) has its cap centres at z = -1
    // and 1. For the cone along (0.6, 0, 0.8) the apex scores 0.8 and the rim 0.6 - 0.8 = -0.2, so
    // the apex wins.
    const Case cases[] = {
        {&box, {0, -1, 0}, {1, -2, 3}},          {&box, {-1, -1, -1}, {-1, -2, -3}},
        {&cylinder, {0, 0, -1}, {0, 0, -2}},     {&cylinder, {1, 0, 0}, {1, 0, 2}},
        {&cylinder, {3, 4, 0}, {0.6f, 0.8f, 2}}, {&cone, {0, 0, 1}, {0, 0, 1}},
        {&cone, {0.6f, 0, 0.8f}, {0, 0, 1}},     {&cone, {1, 0, 0}, {1, 0, -1}},
        {&cone, {0, 0, -1}, {0, 0, -1}},         {&capsule, {0, 1, 0}, {0, 1, 1}},
        {&capsule, {0, 0, -1}, {0, 0, -2}},      {&segment, {0, 1, 0}, {0, 0, 0}},
        {&segment, {1, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(c.shape->support(c.d), c.expected)) << c.d.x << " " << c.d.y << " " << c.d.z;
    EXPECT_TRUE(near(Sphere(2).support(glm::vec3(0, 3, 4)), glm::vec3(0, 1.2f, 1.6f)));
}

// Support points answer for directions of any length: the cone compares against |d| and the
// axial kinds judge the radial part relative to d.
TEST(ShapeSupport, DirectionLengthDoesNotMatter)
{
    const Cone cone(1, 2);
    const Cylinder cylinder(1, 2);
    const Capsule capsule(0.5f, 3);
    const Sphere sphere(1.5f);
    // The three directions lead the cone to different features: the first to its apex, the second
    // and third to its base rim.
    for (const glm::vec3& d : {glm::vec3(0.6f, 0, 0.8f), glm::vec3(1, 0, 0.3f), glm::vec3(0.2f, -0.3f, -1)}) {
        for (float scale : {1e-6f, 1e-3f, 1.0f, 50.0f}) {
            const Shape* shapes[] = {&cone, &cylinder, &capsule, &sphere};
            for (const Shape* shape : shapes)
                EXPECT_TRUE(near(shape->support(d * scale), shape->support(glm::normalize(d))))
                    << d.x << " " << d.z << " x" << scale;
        }
    }
    // A nearly axial direction still leans towards its radial part.
    EXPECT_TRUE(near(cylinder.support(glm::vec3(1e-6f, 0, 0)), glm::vec3(1, 0, 1)));
}

// A zero direction has no length to divide by, so each kind needs a defined answer: sphere,
// capsule and cylinder give their +z end, the cone the centre of its base. Cone(0, 0) has no slant
// to take an angle from and still answers the origin.
TEST(ShapeSupport, ZeroDirectionsAreFinite)
{
    const glm::vec3 zero(0.0f);
    EXPECT_EQ(Sphere(2).support(zero), glm::vec3(0, 0, 2));
    EXPECT_EQ(Capsule(1, 4).support(zero), glm::vec3(0, 0, 2));
    EXPECT_EQ(Cylinder(1, 4).support(zero), glm::vec3(0, 0, 2));
    EXPECT_EQ(Cone(1, 2).support(zero), glm::vec3(0, 0, -1));
    EXPECT_EQ(Cone(0, 0).support(glm::vec3(1, 0, 0)), glm::vec3(0, 0, 0));
    // The height 1 is less than the two radii together, 4, so no straight part is left between the
    // caps; only finiteness is required here.
    EXPECT_TRUE(geometry_test::finite(Capsule(2, 1).support(glm::vec3(0, 0, 1))));
}

TEST(ShapeBox, WorkedCases)
{
    // The sphere's box follows the translation but not the scale: centre 5 and radius 1 give x
    // from 4 to 6, not 3 to 7.
    const glm::mat4 scaled = glm::scale(glm::translate(identity, glm::vec3(5, 0, 0)), glm::vec3(2));
    EXPECT_EQ(Sphere(1).aabb(scaled), AABB(glm::vec3(4, -1, -1), glm::vec3(6, 1, 1)));

    const glm::mat4 turned =
        glm::rotate(glm::translate(identity, glm::vec3(1, 2, 3)), glm::radians(45.0f), glm::vec3(0, 0, 1));
    // Turned by 45 degrees, the half extent in x and y grows to cos 45 + sin 45 = sqrt(2), while z
    // stays at 3 - 1 and 3 + 1.
    const AABB box = Box(glm::vec3(1)).aabb(turned);
    EXPECT_TRUE(near(box.min, glm::vec3(1 - std::sqrt(2.0f), 2 - std::sqrt(2.0f), 2)));
    EXPECT_TRUE(near(box.max, glm::vec3(1 + std::sqrt(2.0f), 2 + std::sqrt(2.0f), 4)));

    const AABB upright(glm::vec3(-1, -1, -2), glm::vec3(1, 1, 2));
    EXPECT_EQ(Cylinder(1, 4).aabb(identity), upright);
    EXPECT_EQ(Cone(1, 4).aabb(identity), upright);
    // Without height there is no axis to derive the disc's tilt from; the expected box reaches out
    // by the radius along z as well.
    EXPECT_EQ(Cylinder(1, 0).aabb(identity), AABB(glm::vec3(-1), glm::vec3(1)));
    EXPECT_EQ(Capsule(1, 4).aabb(identity), upright);
    EXPECT_EQ(LineSegment(glm::vec3(1, 0, 0), glm::vec3(0, 2, -1)).aabb(identity),
              AABB(glm::vec3(0, 0, -1), glm::vec3(1, 2, 0)));

    // Lying along x: the discs stand in the y-z plane.
    const glm::mat4 lying = glm::rotate(identity, glm::radians(90.0f), glm::vec3(0, 1, 0));
    const AABB side = Cylinder(1, 4).aabb(lying);
    EXPECT_TRUE(near(side.min, glm::vec3(-2, -1, -1)));
    EXPECT_TRUE(near(side.max, glm::vec3(2, 1, 1)));
    // Tilted so that rounding puts the axis component a hair past 1: still finite.
    const glm::mat4 tilted = glm::rotate(identity, 1e-4f, glm::vec3(1, 1, 0));
    const AABB tilted_box = Cylinder(1, 4).aabb(tilted);
    EXPECT_TRUE(geometry_test::finite(tilted_box.min) && geometry_test::finite(tilted_box.max));
}

TEST(ShapeFlags, KindsAndUnsupportedCasts)
{
    const Sphere sphere(1);
    const ConvexHull hull(std::vector<glm::vec3>{}, std::vector<IndexTriple>{});
    const LineSegment segment(glm::vec3(0), glm::vec3(1));
    const Point point(glm::vec3(0));
    EXPECT_TRUE(sphere.is_convex() && sphere.is_primitive());
    EXPECT_TRUE(hull.is_convex());
    EXPECT_FALSE(hull.is_primitive());
    EXPECT_TRUE(segment.is_convex() && segment.is_primitive());
    // One hit list goes through all three refused casts, so the final check shows that none of
    // them added a hit before throwing.
    RayHits hits;
    const Ray ray(glm::vec3(-2, 0, 0), glm::vec3(1, 0, 0), 4);
    EXPECT_THROW(hull.raycast(ray, hits, identity), under_construction);
    EXPECT_THROW(segment.raycast(ray, hits, identity), under_construction);
    EXPECT_THROW(point.raycast(ray, hits, identity), under_construction);
    EXPECT_TRUE(hits.empty());
}

const std::vector<glm::vec3> corner_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(ConvexHullShape, ValidatesOnConstruction)
{
    // Wound counter-clockwise seen from outside: for {0, 2, 1} the edges (0, 1, 0) and (1, 0, 0)
    // have the cross product (0, 0, -1), pointing away from the fourth point.
    const std::vector<IndexTriple> faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    const ConvexHull hull(corner_points, faces);
    EXPECT_EQ(hull.faces(), faces);
    const ConvexHull flat(corner_points, std::vector<std::uint32_t>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
    EXPECT_EQ(flat.faces(), faces);
    // Fourteen indices make four triples; the two left over are dropped without an error.
    const ConvexHull trailing(corner_points, std::vector<std::uint32_t>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3, 1, 2});
    EXPECT_EQ(trailing.faces(), faces);
    std::vector<IndexTriple> turned = faces;
    // Swapping two indices flips this normal to +z, into the hull, and one inward face is enough
    // to refuse the whole hull.
    turned[0] = {0, 1, 2};
    EXPECT_THROW(ConvexHull(corner_points, turned), assumption_failure);
}

// Indices come from collider and model data: one past the points is refused, not read.
TEST(ConvexHullShape, RefusesIndicesPastThePoints)
{
    // Four points allow indices 0 to 3, so 4 is the smallest one that must be refused.
    EXPECT_THROW(ConvexHull(corner_points, std::vector<IndexTriple>{{0, 2, 4}}), assumption_failure);
    EXPECT_THROW(ConvexHull(corner_points, std::vector<std::uint32_t>{0, 2, 1, 0, 1, 99}), assumption_failure);
}

TEST(ConvexHullShape, SupportAndBox)
{
    const ConvexHull tied(std::vector<glm::vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}},
                          std::vector<IndexTriple>{});
    // Points 1 and 2 both score 1 along x; the earlier one is returned.
    EXPECT_EQ(tied.support(glm::vec3(1, 0, 0)), glm::vec3(1, 0, 0));
    const ConvexHull none(std::vector<glm::vec3>{}, std::vector<IndexTriple>{});
    EXPECT_EQ(none.support(glm::vec3(1, 0, 0)), glm::vec3(0));
    const float largest = std::numeric_limits<float>::max();
    // The box of no points is inverted, with min above max: the neutral start for taking minima
    // and maxima, and not a box at the origin.
    EXPECT_EQ(none.aabb(identity), AABB(glm::vec3(largest), glm::vec3(-largest)));
    EXPECT_EQ(tied.aabb(glm::translate(identity, glm::vec3(0, 0, 1))), AABB(glm::vec3(0, 0, 1), glm::vec3(1, 1, 2)));
}

} // namespace
