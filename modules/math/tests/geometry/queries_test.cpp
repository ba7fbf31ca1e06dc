/*
 * Checks the distance, intersection, barycentric and hull queries against answers worked out by
 * hand on small figures, mainly the right triangle o, x, y in the plane z = 0. A ClosestPoints
 * result holds the point on the first argument in `first` and the point on the second in `second`,
 * so the order of arguments decides which is compared. The later tests feed in flat or collapsed
 * figures, where a careless division would give NaN. The hull tests change a valid surface step by
 * step and compare the verdict with a brute-force check kept here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "sphere_grid.hpp"
#include "math/geometry/queries.hpp"

namespace {

using namespace geometry;
using geometry_test::finite;
using geometry_test::near;

// Handed to the queries as their tolerance. It is larger than some products of lengths in the
// small-figure tests below, which is what those tests rely on.
constexpr float eps = 1e-5f;
const glm::vec3 o(0, 0, 0), x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);

TEST(PointQueries, SegmentClampsToItsEnds)
{
    // The point projects to parameter 3 on o-x, which is clamped to 1, so x is nearest. The offset
    // (2, 1, 0) gives the distance sqrt(5).
    ClosestPoints beyond = closest_points_point_segment(glm::vec3(3, 1, 0), o, x, eps);
    EXPECT_TRUE(near(beyond.second, x));
    EXPECT_TRUE(near(beyond.first, glm::vec3(3, 1, 0)));
    EXPECT_NEAR(beyond.distance, std::sqrt(5.0f), 1e-6f);
    ClosestPoints inside = closest_points_point_segment(glm::vec3(0.25f, 2, 0), o, x, eps);
    EXPECT_TRUE(near(inside.second, glm::vec3(0.25f, 0, 0)));
    // Both ends are equal, so the squared length is zero and cannot be a divisor; the answer must
    // be that single point.
    ClosestPoints point = closest_points_point_segment(glm::vec3(0, 3, 0), x, x, eps);
    EXPECT_TRUE(near(point.second, x));
}

TEST(PointQueries, TriangleRegions)
{
    struct Case {
        glm::vec3 p;
        glm::vec3 closest;
    };
    // One point for each region around a triangle: the face, three corners and three edges. A
    // wrong region test gives a wrong nearest point in at least one row.
    const Case cases[] = {
        {{0.25f, 0.25f, 3}, {0.25f, 0.25f, 0}}, // over the face: its projection
        {{-1, -1, 0.5f}, o},                    // beyond corner a
        {{2, -0.5f, 0}, x},                     // beyond corner b
        {{-0.5f, 3, 0}, y},                     // beyond corner c
        {{0.5f, -1, 0}, {0.5f, 0, 0}},          // beside edge ab
        {{-1, 0.5f, 0}, {0, 0.5f, 0}},          // beside edge ca
        {{1, 1, 0}, {0.5f, 0.5f, 0}},           // beside edge bc
    };
    for (const Case& c : cases) {
        ClosestPoints r = closest_points_point_triangle(c.p, o, x, y);
        EXPECT_TRUE(near(r.second, c.closest)) << c.p.x << " " << c.p.y;
        // Exact equality: the query point must come back unchanged, not recomputed.
        EXPECT_EQ(r.first, c.p);
        EXPECT_NEAR(r.distance, glm::distance(c.p, c.closest), 1e-6f);
    }
    // The nearest point is the middle of edge bc, (0.5, 0.5, 0), so the distance is sqrt(0.25 +
    // 0.25).
    EXPECT_NEAR(closest_points_point_triangle(glm::vec3(1, 1, 0), o, x, y).distance, 0.70710678f, 1e-6f);
}

TEST(PointQueries, PolygonIsItsFan)
{
    const std::vector<glm::vec3> square = {o, x, glm::vec3(1, 1, 0), y};
    // The projection (0.9, 0.8) lies outside triangle o, x, y but inside the square, so a polygon
    // cut short to its first, second and last corners would miss it.
    ClosestPoints r = closest_points_point_polygon(glm::vec3(0.9f, 0.8f, 2), square);
    EXPECT_TRUE(near(r.second, glm::vec3(0.9f, 0.8f, 0)));
    EXPECT_NEAR(r.distance, 2.0f, 1e-6f);
    EXPECT_NEAR(distance_point_polygon(glm::vec3(2, 0.5f, 0), square), 1.0f, 1e-6f);
}

TEST(PointQueries, PolygonWithoutTriangleMeasuresNothing)
{
    // Two corners span no triangle. The distance then stays at the largest float, so a caller
    // looking for a minimum ignores the result, whereas zero would look like contact.
    const std::vector<glm::vec3> two = {o, x};
    EXPECT_EQ(closest_points_point_polygon(z, two).distance, std::numeric_limits<float>::max());
    EXPECT_EQ(closest_points_segment_polygon(o, z, two, eps).distance, std::numeric_limits<float>::max());
    EXPECT_EQ(closest_points_polygon_polygon(two, two, eps).distance, std::numeric_limits<float>::max());
    EXPECT_EQ(distance_point_polygon(z, two), std::numeric_limits<float>::max());
}

TEST(SegmentQueries, CrossingSegmentsAreOneApart)
{
    // One segment runs along x at height 0, the other along y at height 1. They pass each other
    // over the origin, which gives the pair o and z.
    ClosestPoints r =
        closest_points_segment_segment(glm::vec3(-1, 0, 0), x, glm::vec3(0, -1, 1), glm::vec3(0, 1, 1), eps);
    EXPECT_NEAR(r.distance, 1.0f, 1e-6f);
    EXPECT_TRUE(near(r.first, o));
    EXPECT_TRUE(near(r.second, z));
}

TEST(SegmentQueries, ParallelSegmentsStartAtTheFirstEnd)
{
    // Between x = 0 and x = 1 each pair of facing points is 1 apart, so the nearest pair is not
    // unique. The expected one starts at the first segment's start, o.
    ClosestPoints overlap = closest_points_segment_segment(o, x, glm::vec3(-0.5f, 1, 0), glm::vec3(2, 1, 0), eps);
    EXPECT_TRUE(near(overlap.first, o));
    EXPECT_TRUE(near(overlap.second, y));
    EXPECT_NEAR(overlap.distance, 1.0f, 1e-6f);
    // The second segment lies beyond the first one's end: the ends meet.
    ClosestPoints apart = closest_points_segment_segment(o, x, glm::vec3(3, 1, 0), glm::vec3(2, 1, 0), eps);
    // Projecting o on the second segment gives parameter 3, clamped to 1, which is (2, 1, 0).
    // Projecting that back on the first gives 2, clamped to 1, which is x. Clamping one side
    // without redoing the other would leave o.
    EXPECT_TRUE(near(apart.first, x));
    EXPECT_TRUE(near(apart.second, glm::vec3(2, 1, 0)));
}

TEST(SegmentQueries, ZeroLengthSegmentsActAsPoints)
{
    // Each argument in turn, then both, shrinks to a point, because each of the two squared
    // lengths can be a zero divisor on its own.
    ClosestPoints second_point =
        closest_points_segment_segment(o, x, glm::vec3(0.5f, 2, 0), glm::vec3(0.5f, 2, 0), eps);
    EXPECT_TRUE(near(second_point.second, glm::vec3(0.5f, 2, 0)));
    EXPECT_TRUE(near(second_point.first, glm::vec3(0.5f, 0, 0)));
    ClosestPoints first_point = closest_points_segment_segment(z, z, o, x, eps);
    EXPECT_TRUE(near(first_point.first, z));
    EXPECT_TRUE(near(first_point.second, o));
    ClosestPoints both = closest_points_segment_segment(z, z, y, y, eps);
    EXPECT_NEAR(both.distance, std::sqrt(2.0f), 1e-6f);
}

// Short segments keep exact answers: a tolerance on squared lengths would call these parallel.
TEST(SegmentQueries, SmallSegmentsKeepTheirClosestPoints)
{
    // Each segment is 0.02 long, with squared length 0.0004. The product of the two is 1.6e-7,
    // below eps, although the segments are perpendicular.
    const float s = 0.01f;
    ClosestPoints r = closest_points_segment_segment(glm::vec3(-s, 0, 0), glm::vec3(s, 0, 0), glm::vec3(0, -s, 0.001f),
                                                     glm::vec3(0, s, 0.001f), eps);
    EXPECT_NEAR(r.distance, 0.001f, 1e-7f);
    EXPECT_TRUE(near(r.first, o, 1e-7f));
    EXPECT_TRUE(near(r.second, glm::vec3(0, 0, 0.001f), 1e-7f));
}

TEST(SegmentQueries, SegmentThroughTriangleMeetsIt)
{
    const glm::vec3 p(0.2f, 0.3f, 1), q(0.2f, 0.3f, -1);
    // The segment meets z = 0 halfway, at (0.2, 0.3, 0). Since 0.2 + 0.3 is below 1, that lies
    // inside the triangle.
    std::optional<glm::vec3> crossing = intersect_segment_triangle(p, q, o, x, y, eps);
    ASSERT_TRUE(crossing.has_value());
    EXPECT_TRUE(near(*crossing, glm::vec3(0.2f, 0.3f, 0)));
    ClosestPoints r = closest_points_segment_triangle(p, q, o, x, y, eps);
    // A crossing must give exactly zero and the same point on both sides, not two nearly equal
    // points with a rounding distance between them.
    EXPECT_EQ(r.distance, 0.0f);
    EXPECT_EQ(r.first, r.second);
    EXPECT_TRUE(near(r.first, glm::vec3(0.2f, 0.3f, 0)));
    // Stopping short of the plane, or passing beside the triangle, is no crossing.
    EXPECT_FALSE(intersect_segment_triangle(p, glm::vec3(0.2f, 0.3f, 0.5f), o, x, y, eps));
    // Meets the plane at (1, 1, 0), where x + y = 2 is past the slanted edge.
    EXPECT_FALSE(intersect_segment_triangle(glm::vec3(1, 1, 1), glm::vec3(1, 1, -1), o, x, y, eps));
}

TEST(SegmentQueries, SegmentInThePlaneIsNoCrossing)
{
    const glm::vec3 p(0.2f, 0.2f, 0), q(2, 0.2f, 0);
    // A segment lying in the plane has no single crossing point, so the intersection reports none.
    // The distance query must still find contact, here from the end p inside the triangle.
    EXPECT_FALSE(intersect_segment_triangle(p, q, o, x, y, eps));
    ClosestPoints inside = closest_points_segment_triangle(p, q, o, x, y, eps);
    EXPECT_NEAR(inside.distance, 0.0f, 1e-6f);
    // Still in the plane but clear of the triangle: the end (2, 2, 0) faces the middle of the
    // slanted edge.
    ClosestPoints outside = closest_points_segment_triangle(glm::vec3(2, 2, 0), glm::vec3(3, 2, 0), o, x, y, eps);
    EXPECT_TRUE(near(outside.second, glm::vec3(0.5f, 0.5f, 0)));
    EXPECT_TRUE(near(outside.first, glm::vec3(2, 2, 0)));
}

TEST(SegmentQueries, SmallTrianglesAreCrossed)
{
    // With legs of 0.01 and a segment of 0.02, the unscaled determinant is 0.0001 * 0.02 = 2e-6,
    // below eps. Comparing it directly with eps would lose this crossing.
    const float s = 0.01f;
    std::optional<glm::vec3> crossing =
        intersect_segment_triangle(glm::vec3(s / 4, s / 4, s), glm::vec3(s / 4, s / 4, -s), o, x * s, y * s, eps);
    ASSERT_TRUE(crossing.has_value());
    EXPECT_TRUE(near(*crossing, glm::vec3(s / 4, s / 4, 0), 1e-8f));
}

TEST(SegmentQueries, SegmentAndPolygon)
{
    const std::vector<glm::vec3> square = {o, x, glm::vec3(1, 1, 0), y};
    // The crossing (0.8, 0.9) has y above x, so it lies on the far side of the diagonal from o to
    // (1, 1, 0) and not in the triangle of the first three corners.
    ClosestPoints through =
        closest_points_segment_polygon(glm::vec3(0.8f, 0.9f, 1), glm::vec3(0.8f, 0.9f, -1), square, eps);
    EXPECT_EQ(through.distance, 0.0f);
    EXPECT_TRUE(near(through.second, glm::vec3(0.8f, 0.9f, 0)));
    // Neither end is above the square, so the ends alone would give more than 2. The answer has to
    // come from the segment's interior passing over the square's edges.
    ClosestPoints above = closest_points_segment_polygon(glm::vec3(-1, 0.5f, 2), glm::vec3(3, 0.5f, 2), square, eps);
    EXPECT_NEAR(above.distance, 2.0f, 1e-6f);
}

TEST(TriangleQueries, ApartTrianglesMeetAtTheirNearestFeatures)
{
    // The second triangle's lowest corner hangs 1 above the inside of the first, so the nearest
    // pair is a corner and a face, not two edges.
    ClosestPoints r = closest_points_triangle_triangle(o, x, y, glm::vec3(0.2f, 0.2f, 1), glm::vec3(1, 0.2f, 3),
                                                       glm::vec3(0.2f, 1, 3), eps);
    EXPECT_NEAR(r.distance, 1.0f, 1e-6f);
    EXPECT_TRUE(near(r.first, glm::vec3(0.2f, 0.2f, 0)));
    EXPECT_TRUE(near(r.second, glm::vec3(0.2f, 0.2f, 1)));
}

// A triangle pierced through its interior by the other has no nearby edge pair or corner.
TEST(TriangleQueries, CrossingTrianglesAreZeroApart)
{
    // Edge b0-b1 runs along the z axis and pierces the first triangle at the origin. The first
    // triangle's slanted edge also passes through this one, at (0, 2, 0).
    const glm::vec3 b0(0, 0, -1), b1(0, 0, 1), b2(0, 5, 0.5f);
    ClosestPoints r = closest_points_triangle_triangle(glm::vec3(-1, -1, 0), glm::vec3(3, -1, 0), glm::vec3(-1, 3, 0),
                                                       b0, b1, b2, eps);
    EXPECT_EQ(r.distance, 0.0f);
    // Either crossing is a correct answer, so the test fixes the plane z = 0 and not the exact
    // point.
    EXPECT_NEAR(r.first.z, 0.0f, 1e-6f);
    EXPECT_EQ(r.first, r.second);
    const std::vector<glm::vec3> a_polygon = {glm::vec3(-1, -1, 0), glm::vec3(3, -1, 0), glm::vec3(-1, 3, 0)};
    const std::vector<glm::vec3> b_polygon = {b0, b1, b2};
    EXPECT_EQ(closest_points_polygon_polygon(a_polygon, b_polygon, eps).distance, 0.0f);
}

TEST(Barycentric, CornersAndCentroid)
{
    const glm::vec3 a(1, 2, 3), b(4, 0, 2), c(0, -1, 5);
    // The weights come back in the order of the corners a, b, c, and the point is the last
    // argument.
    EXPECT_TRUE(near(barycentric(a, b, c, a), glm::vec3(1, 0, 0)));
    EXPECT_TRUE(near(barycentric(a, b, c, b), glm::vec3(0, 1, 0)));
    EXPECT_TRUE(near(barycentric(a, b, c, c), glm::vec3(0, 0, 1)));
    EXPECT_TRUE(near(barycentric(a, b, c, (a + b + c) / 3.0f), glm::vec3(1.0f / 3.0f)));
    // Each dominant axis of the normal picks its own projection.
    for (const glm::vec3& n : {x, y, z}) {
        // Both u and v are perpendicular to n, so the triangle o, u, v has its normal along n.
        const glm::vec3 u = glm::cross(n, glm::vec3(0.3f, 0.5f, 0.7f));
        const glm::vec3 v = glm::cross(n, u);
        // With o as the first corner, the factors of u and v are their own weights, and the first
        // corner gets the rest: 1 - 0.2 - 0.5 = 0.3.
        const glm::vec3 w = barycentric(o, u, v, 0.2f * u + 0.5f * v);
        EXPECT_TRUE(near(w, glm::vec3(0.3f, 0.2f, 0.5f)));
    }
}

TEST(DistancePointTriangle, OverAndBeside)
{
    EXPECT_NEAR(distance_point_triangle(glm::vec3(0.2f, 0.2f, 2), o, x, y), 2.0f, 1e-6f);
    EXPECT_NEAR(distance_point_triangle(glm::vec3(0.5f, -3, 0), o, x, y), 3.0f, 1e-6f);
    EXPECT_NEAR(distance_point_triangle(glm::vec3(1, 1, 0), o, x, y), 0.70710678f, 1e-6f);
}

// Zero-length segments, zero-area triangles and points on edges give finite answers that agree
// with the nearest edge or point.
TEST(DegenerateInput, AnswersAreFiniteAndNearest)
{
    const glm::vec3 p(0.5f, 1, 0);
    // Two equal corners: the triangle is the segment o-x.
    ClosestPoints twin_corner = closest_points_point_triangle(p, o, o, x);
    EXPECT_TRUE(near(twin_corner.second, glm::vec3(0.5f, 0, 0)));
    // Collinear corners with the first in the middle.
    ClosestPoints collinear = closest_points_point_triangle(glm::vec3(-0.5f, 1, 0), o, x, -x);
    // Edge o-x alone would give o, about 1.118 away. An edge reaching -x gives the true distance
    // 1, so stopping at the first edge is not enough.
    EXPECT_TRUE(near(collinear.second, glm::vec3(-0.5f, 0, 0)));
    // One point.
    EXPECT_TRUE(near(closest_points_point_triangle(p, z, z, z).second, z));
    EXPECT_NEAR(distance_point_triangle(p, o, o, x), 1.0f, 1e-6f);
    EXPECT_NEAR(distance_point_triangle(p, z, z, z), glm::distance(p, z), 1e-6f);

    // The triangle is collapsed to the segment o-x, and the nearest point of the query segment is
    // its middle, (0.5, 1, 0).
    ClosestPoints flat =
        closest_points_segment_triangle(glm::vec3(0.5f, 1, 1), glm::vec3(0.5f, 1, -1), o, x, x * 0.5f, eps);
    EXPECT_NEAR(flat.distance, 1.0f, 1e-6f);
    // The segment does pass through (0.5, 0, 0) on the collapsed triangle, but without area there
    // is no plane to cross.
    EXPECT_FALSE(intersect_segment_triangle(glm::vec3(0.5f, 0, 1), glm::vec3(0.5f, 0, -1), o, x, x * 0.5f, eps));
    EXPECT_FALSE(intersect_segment_triangle(z, z, o, x, y, eps));

    // The first triangle is the segment o-x and the second the single point y, so the nearest pair
    // is o and y.
    ClosestPoints flat_pair = closest_points_triangle_triangle(o, x, x, y, y, y, eps);
    EXPECT_NEAR(flat_pair.distance, 1.0f, 1e-6f);
    EXPECT_TRUE(finite(flat_pair.first) && finite(flat_pair.second));

    // On a line the weights are not unique: (0.5, 0.5, 0) gives the same point. The expected set
    // uses the two outermost corners and leaves the middle one at 0, as 0.25 * 2 = 0.5.
    EXPECT_TRUE(near(barycentric(o, x, x * 2.0f, x * 0.5f), glm::vec3(0.75f, 0, 0.25f)));
    // When the corners coincide, the full weight goes to the first one, wherever the point is.
    EXPECT_TRUE(near(barycentric(z, z, z, p), glm::vec3(1, 0, 0)));

    // A point on an edge.
    ClosestPoints on_edge = closest_points_point_triangle(glm::vec3(0.5f, 0, 0), o, x, y);
    EXPECT_EQ(on_edge.distance, 0.0f);
    // The boundary counts as part of the triangle, so a segment through an edge is a crossing.
    EXPECT_TRUE(intersect_segment_triangle(glm::vec3(0.5f, 0, 1), glm::vec3(0.5f, 0, -1), o, x, y, eps).has_value());
    // No area means an exact zero vector, not the NaN that normalizing a zero cross product would
    // give.
    EXPECT_EQ(triangle_normal(o, x, x), glm::vec3(0.0f));
}

TEST(ConvexHullTest, CubeIsValidUntilAFaceTurns)
{
    std::vector<glm::vec3> corners;
    // Bits 0, 1 and 2 of the index choose the sign of x, y and z. Corner 5 is binary 101, so it is
    // (1, -1, 1).
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    // Two triangles per side, wound so that the normals point outward. Face {0, 2, 1}, for
    // example, has its normal along -z.
    std::vector<IndexTriple> faces = {{0, 2, 1}, {1, 2, 3}, {1, 3, 5}, {5, 3, 7}, {5, 7, 4}, {4, 7, 6},
                                      {4, 6, 0}, {0, 6, 2}, {2, 6, 3}, {3, 6, 7}, {4, 0, 5}, {5, 0, 1}};
    EXPECT_TRUE(is_valid_convex_hull(corners, faces));
    // Swapping two corners turns the normal inward, which puts the opposite corners in front of
    // the face.
    std::swap(faces[4][1], faces[4][2]);
    EXPECT_FALSE(is_valid_convex_hull(corners, faces));
    // Turned back first, so that the next failure can come only from the index.
    std::swap(faces[4][1], faces[4][2]);
    // The corners are numbered 0 to 7, so 8 must be rejected before it is used to read a point.
    faces[0][0] = 8;
    EXPECT_FALSE(is_valid_convex_hull(corners, faces));
}

TEST(ConvexHullTest, PointsOnAFacePlaneAreAccepted)
{
    // The fifth point belongs to no face and lies exactly in the plane of the bottom one.
    const std::vector<glm::vec3> points = {o, x, y, z, glm::vec3(0.25f, 0.25f, 0)};
    const std::vector<IndexTriple> faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    EXPECT_TRUE(is_valid_convex_hull(points, faces));
    // 1e-4 below the bottom face is ten times the 1e-5 allowed by the reference check below.
    const std::vector<glm::vec3> bulging = {o, x, y, z, glm::vec3(0.25f, 0.25f, -1e-4f)};
    EXPECT_FALSE(is_valid_convex_hull(bulging, faces));
}

// Every point against every face: the definition the fast check must agree with.
bool every_point_behind_every_face(const std::vector<glm::vec3>& points, const std::vector<IndexTriple>& faces)
{
    for (const IndexTriple& f : faces) {
        // A face without area has a zero normal, so its signed distance is 0 for each point and it
        // rejects none.
        const glm::vec3 n = triangle_normal(points[f[0]], points[f[1]], points[f[2]]);
        const float offset = -glm::dot(n, points[f[0]]);
        // The face's own corners define the plane and are skipped, so rounding cannot reject them.
        // The sum is taken in double to add little error of its own.
        for (std::size_t k = 0; k < points.size(); ++k)
            if (k != f[0] && k != f[1] && k != f[2] &&
                double(n.x) * points[k].x + double(n.y) * points[k].y + double(n.z) * points[k].z + double(offset) >
                    double(1e-5f))
                return false;
    }
    return true;
}

// One change to a valid sphere grid, with the verdict expected afterwards.
struct HullCase {
    std::string name;
    std::function<void(geometry_test::SphereGrid&)> change;
    bool valid;
};

TEST(ConvexHullTest, ClosedSurfacesAgreeWithEveryPointAgainstEveryFace)
{
    // Index 54: past the pole at 0 and four rings of 12, then five corners along the next ring.
    const std::size_t middle = 1 + 4 * 12 + 5;
    // The verdict concerns only points in front of face planes. A missing or repeated face
    // therefore stays valid, since neither puts a point in front.
    const std::vector<HullCase> cases = {
        {"grid", [](auto&) {}, true},
        {"corner dented in", [&](auto& g) { g.points[middle] *= 0.9f; }, false},
        {"corner pushed out", [&](auto& g) { g.points[middle] *= 1.1f; }, false},
        {"pole pushed out", [](auto& g) { g.points[0] *= 1.2f; }, false},
        {"loose point inside", [](auto& g) { g.points.emplace_back(0.3f, -0.2f, 0.1f); }, true},
        {"loose point near the surface inside", [](auto& g) { g.points.emplace_back(0.0f, 0.0f, 0.95f); }, true},
        {"loose point outside", [](auto& g) { g.points.emplace_back(0.0f, 0.0f, 1.2f); }, false},
        {"one face turned", [](auto& g) { std::swap(g.faces[30][1], g.faces[30][2]); }, false},
        {"every face turned",
         [](auto& g) {
             // Neighbouring faces still agree with each other after this, so comparing their
             // windings alone would not notice that they point inward.
             for (auto& f : g.faces)
                 std::swap(f[1], f[2]);
         },
         false},
        {"a face missing", [](auto& g) { g.faces.erase(g.faces.begin() + 40); }, true},
        {"a face twice", [](auto& g) { g.faces.push_back(g.faces[7]); }, true},
        {"grid moved far",
         [](auto& g) {
             // Moving the grid leaves its shape alone but raises plane offsets to about 40, where
             // neighbouring floats are 3.8e-6 apart, close to the tolerance of 1e-5.
             for (auto& p : g.points)
                 p += glm::vec3(40, -7, 3);
         },
         true},
    };
    for (const HullCase& c : cases) {
        // A fresh grid for each case, so that changes do not add up.
        geometry_test::SphereGrid g = geometry_test::sphere_grid(10, 12, 1.0f);
        c.change(g);
        EXPECT_EQ(is_valid_convex_hull(g.points, g.faces), c.valid) << c.name;
        // Compared with the definition as well, so a wrong entry in the table can be told from a
        // wrong fast check.
        EXPECT_EQ(is_valid_convex_hull(g.points, g.faces), every_point_behind_every_face(g.points, g.faces)) << c.name;
    }
}

// 15,000 corners: checked through the surface's edges, not every point against every face.
TEST(ConvexHullTest, LargeGridIsValid)
{
    // A closed triangle surface has about twice as many faces as corners, so the full comparison
    // would take some 450 million plane tests.
    const geometry_test::SphereGrid g = geometry_test::sphere_grid(120, 125, 2.0f);
    EXPECT_TRUE(is_valid_convex_hull(g.points, g.faces));
}

} // namespace
