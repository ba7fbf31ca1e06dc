/*
 * Pins down the behaviour of AABB, Ray and the ordered hit set RayHits. The box tests go from
 * construction and measures through set-like operations to ray queries, which build their rays
 * with Ray::from_points and so rely on the parametrisation checked near the end. Results that
 * floats represent exactly are compared with equality, and those that pass through divisions or
 * rotations with a tolerance. Degenerate input is covered too: empty ranges, touching boxes, and
 * rays without length or direction.
 */
#include <gtest/gtest.h>

#include <limits>
#include <list>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "math/bounding_volume.hpp"
#include "utils/assumptions.hpp"

namespace {

using geometry::Ray;
using geometry::RayHit;
using geometry::RayHits;

// Shared by the tests and const, so a test that needs a mutating operation works on a copy.
const AABB unit_box(glm::vec3(0), glm::vec3(1));

// Compares by component, so a failure shows which coordinate is off.
void expect_near(const glm::vec3& a, const glm::vec3& b, float eps = 1e-6f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(AABB, FromPointsIsTheSmallestHull)
{
    // No single point is a corner of the hull: its minimum takes x and y from the second point and
    // z from the first.
    std::vector<glm::vec3> points = {{1, 5, -2}, {-3, 2, 4}, {0, 7, 1}};
    AABB box = AABB::from_points(points.begin(), points.end());
    EXPECT_EQ(box, AABB(glm::vec3(-3, 2, -2), glm::vec3(1, 7, 4)));
    // List iterators cannot be subtracted or indexed, so this holds from_points to plain forward
    // traversal.
    std::list<glm::vec3> listed(points.begin(), points.end());
    EXPECT_EQ(AABB::from_points(listed.begin(), listed.end()), box);
    const glm::vec3 single(2, 3, 4);
    // One point is enough and gives a box of zero size; raw pointers serve as iterators.
    EXPECT_EQ(AABB::from_points(&single, &single + 1), AABB(single, single));
}

TEST(AABB, FromPointsRefusesAnEmptyRange)
{
    std::vector<glm::vec3> none;
    std::list<glm::vec3> listed;
    const glm::vec3 p(0);
    EXPECT_THROW(AABB::from_points(none.begin(), none.end()), assumption_failure);
    EXPECT_THROW(AABB::from_points(listed.begin(), listed.end()), assumption_failure);
    EXPECT_THROW(AABB::from_points(&p, &p), assumption_failure);
    // A null start with a non-null end is not an empty range by comparison, so it needs its own
    // refusal.
    EXPECT_THROW(AABB::from_points(static_cast<const glm::vec3*>(nullptr), &p + 1), assumption_failure);
}

TEST(AABB, Measures)
{
    AABB box(glm::vec3(1, 2, 3), glm::vec3(3, 5, 7));
    EXPECT_EQ(box.size(), glm::vec3(2, 3, 4));
    EXPECT_EQ(box.half_size(), glm::vec3(1, 1.5f, 2));
    EXPECT_EQ(box.center(), glm::vec3(2, 3.5f, 5));
    EXPECT_FLOAT_EQ(box.volume(), 24.0f);
    // The products are the three distinct face areas, 2 * 3, 2 * 4 and 3 * 4, each of which occurs
    // twice: 52 in all.
    EXPECT_FLOAT_EQ(box.surface_area(), 2.0f * (6 + 8 + 12));
    auto c = box.corners();
    // The corners go round the min z face and then round the max z face in the same order. This is
    // not binary counting, in which index 2 would be (1, 5, 3).
    const glm::vec3 expected[8] = {{1, 2, 3}, {3, 2, 3}, {3, 5, 3}, {1, 5, 3},
                                   {1, 2, 7}, {3, 2, 7}, {3, 5, 7}, {1, 5, 7}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c[i], expected[i]) << i;
}

TEST(AABB, ContainmentIsInclusive)
{
    EXPECT_TRUE(unit_box.contains(glm::vec3(1, 1, 1)));
    EXPECT_TRUE(unit_box.contains(glm::vec3(0, 0.5f, 0)));
    EXPECT_FALSE(unit_box.contains(glm::vec3(1.0001f, 0.5f, 0.5f)));
    EXPECT_TRUE(unit_box.contains(unit_box));
    EXPECT_TRUE(unit_box.contains(AABB(glm::vec3(0.5f), glm::vec3(1))));
    EXPECT_FALSE(unit_box.contains(AABB(glm::vec3(0.5f), glm::vec3(1.5f))));

    // Its z range of 5 to 6 is disjoint from its x and y ranges, so a mixed-up axis in the
    // two-dimensional tests shows. The second component is z for both xz and yz.
    AABB raised(glm::vec3(0, 0, 5), glm::vec3(1, 1, 6));
    EXPECT_TRUE(raised.contains_xy(glm::vec2(0.5f, 0.5f)));
    EXPECT_FALSE(raised.contains_xz(glm::vec2(0.5f, 0.5f)));
    EXPECT_TRUE(raised.contains_xz(glm::vec2(0.5f, 5.5f)));
    EXPECT_TRUE(raised.contains_yz(glm::vec2(1.0f, 6.0f)));
    EXPECT_FALSE(raised.contains_yz(glm::vec2(1.1f, 6.0f)));
}

TEST(AABB, IntersectionOfTouchingAndSeparateBoxes)
{
    AABB touching(glm::vec3(1), glm::vec3(2));
    AABB apart(glm::vec3(1.5f), glm::vec3(2));
    EXPECT_TRUE(unit_box.intersects(touching));
    // Boxes that share only a corner intersect in a box of zero size at that point, which is
    // distinct from the default box returned for separate ones.
    EXPECT_EQ(unit_box.intersection(touching), AABB(glm::vec3(1), glm::vec3(1)));
    EXPECT_FALSE(unit_box.intersects(apart));
    EXPECT_EQ(unit_box.intersection(apart), AABB());
    // Apart on one axis only.
    AABB beside(glm::vec3(0, 0, 2), glm::vec3(1, 1, 3));
    EXPECT_FALSE(unit_box.intersects(beside));
    EXPECT_EQ(AABB::intersection(unit_box, beside), AABB());
    AABB overlap(glm::vec3(0.5f, -1, 0.25f), glm::vec3(3, 0.5f, 0.75f));
    EXPECT_EQ(unit_box.intersection(overlap), AABB(glm::vec3(0.5f, 0, 0.25f), glm::vec3(1, 0.5f, 0.75f)));
    AABB in_place = unit_box;
    in_place.intersect(apart);
    EXPECT_EQ(in_place, AABB());
}

TEST(AABB, DerivedBoxes)
{
    AABB other(glm::vec3(-1, 0.5f, 2), glm::vec3(0.5f, 3, 4));
    EXPECT_EQ(unit_box.merged(other), AABB(glm::vec3(-1, 0, 0), glm::vec3(1, 3, 4)));
    EXPECT_EQ(unit_box.extended(glm::vec3(2, -1, 0.5f)), AABB(glm::vec3(0, -1, 0), glm::vec3(2, 1, 1)));
    // The amount is applied on both sides, so the x size grows from 1 to 3.
    EXPECT_EQ(unit_box.expanded(glm::vec3(1, 2, 0)), AABB(glm::vec3(-1, -2, 0), glm::vec3(2, 3, 1)));
    // Shrinking past the centre inverts the box; nothing corrects it.
    EXPECT_EQ(unit_box.shrunk(glm::vec3(1)), AABB(glm::vec3(1), glm::vec3(0)));
    // Only the side towards the motion moves: +2 raises the x maximum, -1 lowers the y minimum.
    EXPECT_EQ(unit_box.swept(glm::vec3(2, -1, 0)), AABB(glm::vec3(0, -1, 0), glm::vec3(3, 1, 1)));

    AABB box = unit_box;
    // The minimum goes from (-1, 0, 0) to (-2, -1, -1), then z to -2 by the sweep, then to (-1.5,
    // -0.5, -1.5). The maximum reaches (1.5, 3.5, 4.5) before the last step pulls it out to 9.
    // Each call has to return the box itself for the chain to change it.
    box.merge(other).expand(glm::vec3(1)).sweep(glm::vec3(0, 0, -1)).shrink(glm::vec3(0.5f)).extend(glm::vec3(9));
    EXPECT_EQ(box, AABB(glm::vec3(-1.5f, -0.5f, -1.5f), glm::vec3(9)));
    EXPECT_EQ(unit_box, AABB(glm::vec3(0), glm::vec3(1))); // operands untouched
}

TEST(AABB, TransformedIsTheHullOfTheMappedCorners)
{
    glm::mat4 m = glm::translate(glm::mat4(1), glm::vec3(10, 0, 0)) *
        glm::rotate(glm::mat4(1), glm::radians(45.0f), glm::vec3(0, 0, 1)) *
        glm::scale(glm::mat4(1), glm::vec3(2, 1, 1));
    AABB box = unit_box.transformed(m);
    // After scaling and turning, the corners in xy are (0, 0), (2r, 2r), (-r, r) and (r, 3r). The
    // hull therefore spans -r to 2r in x and 0 to 3r in y, before the shift by 10.
    float r = std::sqrt(0.5f);
    expect_near(box.min, glm::vec3(10 - r, 0, 0), 1e-5f);
    expect_near(box.max, glm::vec3(10 + 2 * r, 3 * r, 1), 1e-5f);
    // No division by w: a projective row leaves x, y, z as they are.
    glm::mat4 projective(1);
    // glm indexes the column first, so this makes w = 5x + 1. Dividing by it would pull the
    // corners at x = 1 in to 1/6.
    projective[0][3] = 5;
    EXPECT_EQ(unit_box.transformed(projective), unit_box);
}

TEST(AABB, RaycastReportsEntryAndExit)
{
    // The segment is 3 long and meets the faces after 1 and 2 units, hence the parameters 1/3 and
    // 2/3.
    Ray through = Ray::from_points(glm::vec3(-1, 0.5f, 0.5f), glm::vec3(2, 0.5f, 0.5f));
    RayHits hits = unit_box.raycast(through);
    ASSERT_EQ(hits.size(), 2u);
    auto first = hits.begin();
    auto second = std::next(first);
    EXPECT_NEAR(first->parameter, 1.0f / 3.0f, 1e-6f);
    expect_near(first->point, glm::vec3(0, 0.5f, 0.5f));
    EXPECT_EQ(first->normal, glm::vec3(-1, 0, 0));
    EXPECT_NEAR(second->parameter, 2.0f / 3.0f, 1e-6f);
    expect_near(second->point, glm::vec3(1, 0.5f, 0.5f));
    // At the exit the normal points into the box, because it faces against the ray there as well.
    EXPECT_EQ(second->normal, glm::vec3(-1, 0, 0));

    // Reversed: normals flip to face against the ray.
    RayHits back = unit_box.raycast(Ray::from_points(glm::vec3(2, 0.5f, 0.5f), glm::vec3(-1, 0.5f, 0.5f)));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.begin()->normal, glm::vec3(1, 0, 0));
    expect_near(back.begin()->point, glm::vec3(1, 0.5f, 0.5f));
}

TEST(AABB, RaycastSegmentsInsideAndBeside)
{
    // The expected parameters are listed in increasing order, the order in which RayHits is
    // iterated. An empty list stands for no hits.
    struct Case {
        glm::vec3 from, to;
        std::vector<float> parameters;
    };
    const Case cases[] = {
        {{-1, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {2.0f / 3.0f}},     // ends inside: entering hit only
        {{0.5f, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {1.0f / 3.0f}},      // starts inside: leaving hit only
        {{0.2f, 0.5f, 0.5f}, {0.8f, 0.5f, 0.5f}, {}},              // wholly inside: like a miss
        {{-1, 2, 0.5f}, {2, 2, 0.5f}, {}},                         // parallel, outside the slab
        {{-1, 1, 0.5f}, {2, 1, 0.5f}, {1.0f / 3.0f, 2.0f / 3.0f}}, // parallel, on the face
        {{-1, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {}},               // stops short
        {{-1, -1, 0.5f}, {1, 1, 0.5f}, {0.5f}},                    // ends on an edge: no leaving hit
        {{-1, 1, 0.5f}, {1, -1, 0.5f}, {0.5f}},                    // grazes an edge: one hit kept
    };
    for (const Case& c : cases) {
        RayHits hits = unit_box.raycast(Ray::from_points(c.from, c.to));
        // Fatal on purpose: the loop below advances the iterator once per expected value and would
        // run past the end if hits were missing.
        ASSERT_EQ(hits.size(), c.parameters.size()) << c.from.x << "," << c.from.y;
        auto hit = hits.begin();
        for (float t : c.parameters)
            EXPECT_NEAR((hit++)->parameter, t, 1e-6f);
    }
    // On the edge the entering hit is the one kept.
    RayHits graze = unit_box.raycast(Ray::from_points(glm::vec3(-1, 1, 0.5f), glm::vec3(1, -1, 0.5f)));
    ASSERT_EQ(graze.size(), 1u);
    EXPECT_EQ(graze.begin()->normal, glm::vec3(-1, 0, 0));
}

// Unlike raycast, the span is clipped to the segment: an end inside the box counts as 0 or 1, so a
// segment wholly inside gives the full span instead of nothing.
TEST(AABB, SegmentSpanCoversSegmentsWhollyInside)
{
    struct Case {
        glm::vec3 from, to;
        bool touches;
        float enter, exit;
    };
    const Case cases[] = {
        {{0.2f, 0.5f, 0.5f}, {0.8f, 0.5f, 0.5f}, true, 0.0f, 1.0f},          // wholly inside
        {{-1, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true, 2.0f / 3.0f, 1.0f},     // ends inside
        {{0.5f, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true, 0.0f, 1.0f / 3.0f},      // starts inside
        {{-1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, true, 1.0f / 3.0f, 2.0f / 3.0f}, // through
        {{-1, 1, 0.5f}, {2, 1, 0.5f}, true, 1.0f / 3.0f, 2.0f / 3.0f},       // along a face
        {{-1, 2, 0.5f}, {2, 2, 0.5f}, false, 0, 0},                          // beside
        {{-1, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, false, 0, 0},                // stops short
        {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true, 0.0f, 1.0f},          // a point inside
    };
    for (const Case& c : cases) {
        auto span = unit_box.segment_span(Ray::from_points(c.from, c.to));
        ASSERT_EQ(span.has_value(), c.touches) << c.from.x << "," << c.to.x;
        // A miss has no span to compare, and the zeros in its row are only fillers.
        if (!span)
            continue;
        EXPECT_NEAR(span->first, c.enter, 1e-6f);
        EXPECT_NEAR(span->second, c.exit, 1e-6f);
    }
}

TEST(RayHits, OrderByParameterAndKeepTheFirstOfEqualOnes)
{
    RayHits hits;
    hits.insert(RayHit{glm::vec3(2), 0.5f, glm::vec3(1, 0, 0)});
    hits.insert(RayHit{glm::vec3(1), 0.25f, glm::vec3(0, 1, 0)});
    // Has the parameter of the first hit but a different point and normal. It is dropped, so the
    // parameter alone decides equality, and insertion order matters when hits coincide.
    hits.insert(RayHit{glm::vec3(9), 0.5f, glm::vec3(0, 0, 1)});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits.begin()->parameter, 0.25f);
    EXPECT_EQ(std::next(hits.begin())->normal, glm::vec3(1, 0, 0));
}

TEST(Ray, ParametrisationFromPoints)
{
    Ray ray = Ray::from_points(glm::vec3(0), glm::vec3(0, 0, 4));
    EXPECT_EQ(ray.direction(), glm::vec3(0, 0, 1));
    EXPECT_EQ(ray.length(), 4.0f);
    EXPECT_EQ(ray.displacement(), glm::vec3(0, 0, 4));
    EXPECT_EQ(ray.point_at(0.25f), glm::vec3(0, 0, 1));
    // The parameter is the distance from the origin over the length, 2 / 4, so it does not tell a
    // point behind the origin from one ahead.
    EXPECT_EQ(ray.parameter_of(glm::vec3(0, 0, -2)), 0.5f); // behind the origin: still positive
    // The bounds may be given in reverse: the piece runs from z = 2 back to z = 1, with its
    // direction flipped and a positive length.
    Ray piece = ray.section(0.5f, 0.25f);
    EXPECT_EQ(piece.origin(), glm::vec3(0, 0, 2));
    EXPECT_EQ(piece.direction(), glm::vec3(0, 0, -1));
    EXPECT_EQ(piece.length(), 1.0f);
    EXPECT_EQ(piece.point_at(1.0f), glm::vec3(0, 0, 1));
}

TEST(Ray, ConstructorNormalisesAndTransformKeepsTheLength)
{
    // The length is a separate argument and is not taken from the direction vector, whose own
    // length of 3 is discarded.
    Ray ray(glm::vec3(1, 0, 0), glm::vec3(0, 3, 0), 2.0f);
    EXPECT_EQ(ray.direction(), glm::vec3(0, 1, 0));
    // The rightmost factor acts first: the origin (1, 0, 0) is scaled to (3, 0, 0), turned to (0,
    // 3, 0) and lifted to z = 5.
    glm::mat4 m = glm::translate(glm::mat4(1), glm::vec3(0, 0, 5)) *
        glm::rotate(glm::mat4(1), glm::radians(90.0f), glm::vec3(0, 0, 1)) * glm::scale(glm::mat4(1), glm::vec3(3));
    Ray moved = ray.transformed(m);
    expect_near(moved.origin(), glm::vec3(0, 3, 5), 1e-5f);
    expect_near(moved.direction(), glm::vec3(-1, 0, 0), 1e-6f);
    // The scale by 3 moves the origin but leaves the length at 2, so a transformed ray does not
    // end at the image of its old end point.
    EXPECT_EQ(moved.length(), 2.0f);
}

TEST(Ray, WithoutDirectionStaysAtItsOrigin)
{
    // Equal end points leave nothing to normalise. The direction becomes zero instead of NaN, so
    // every parameter maps to the origin.
    Ray still = Ray::from_points(glm::vec3(1, 2, 3), glm::vec3(1, 2, 3));
    EXPECT_EQ(still.direction(), glm::vec3(0));
    EXPECT_EQ(still.length(), 0.0f);
    EXPECT_EQ(still.point_at(0.7f), glm::vec3(1, 2, 3));
    // With zero length the quotient of distance and length is undefined, and 0 is returned in its
    // place.
    EXPECT_EQ(still.parameter_of(glm::vec3(5)), 0.0f);
    float inf = std::numeric_limits<float>::infinity();
    // An infinite vector cannot be normalised either, as infinity over infinity is NaN, and it is
    // treated like a zero one.
    EXPECT_EQ(Ray(glm::vec3(0), glm::vec3(inf, 0, 0), 1.0f).direction(), glm::vec3(0));
    // The origin (1, 2, 3) lies inside this box, yet a ray that goes nowhere crosses no face and
    // reports no hit.
    EXPECT_TRUE(AABB(glm::vec3(0), glm::vec3(4)).raycast(still).empty());
}

} // namespace
