/*
 * Checks hull triangulation, with and without an inner point, and the distance, circle and segment
 * measures beside it, on small shapes whose answers can be worked by hand. Points sit in one array
 * and the hull is an ordered list of indices into it; triangles come back as index triples. Where
 * flags are tested, a separate pass sets them from the finished triangles and the same hull.
 * Turning sense is compared by sign in the x/z plane, so height plays no part.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "nav/stages/detail_triangulation.hpp"

namespace nav {
namespace {

// Twice the area in x/z; the sign gives the turning sense. Corners (0, 0), (0, 4), (4, 4) give 0 *
// 4 - 4 * 4 = -16.
float signed_area(const std::vector<glm::vec3>& p, const DetailTriangle& t)
{
    const glm::vec3 &a = p[std::size_t(t.a)], &b = p[std::size_t(t.b)], &c = p[std::size_t(t.c)];
    return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

TEST(DetailTriangulation, TriangleHullIsOneTriangleWithAllEdgesFlagged)
{
    const std::vector<glm::vec3> pts = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    const std::vector<std::int32_t> hull = {2, 0, 1};
    std::vector<DetailTriangle> tris;
    triangulate_hull(pts, hull, 3, tris);
    set_triangle_flags(tris, hull);
    ASSERT_EQ(tris.size(), 1u);
    // Two bits per edge, each holding 1: 1 + 4 + 16 = 21.
    EXPECT_EQ(tris[0].flags, 21);
}

TEST(DetailTriangulation, ConvexHullGivesKMinusTwoTrianglesTurningLikeTheHull)
{
    for (int k : {4, 5, 8, 12}) {
        std::vector<glm::vec3> pts;
        std::vector<std::int32_t> hull;
        for (int i = 0; i < k; ++i) {
            // Clockwise seen from above in x/z: the contour turning sense.
            const float a = -2.0f * 3.14159265f * float(i) / float(k);
            pts.push_back({std::cos(a) * 5, 0, std::sin(a) * 5});
            hull.push_back(i);
        }
        std::vector<DetailTriangle> tris;
        triangulate_hull(pts, hull, k, tris);
        ASSERT_EQ(tris.size(), std::size_t(k - 2)) << k;
        const float hull_sense = signed_area(pts, {0, 1, 2, 0});
        // A positive product needs equal signs, so it also rules out triangles of zero area.
        for (const DetailTriangle& t : tris)
            EXPECT_GT(signed_area(pts, t) * hull_sense, 0.0f);
    }
}

TEST(DetailTriangulation, HullFanStartsAtTheSmallestCornerEar)
{
    // A long thin quad whose corner 2 cuts off the smallest ear, with an edge point (index 4) that
    // is no polygon corner and so cannot start the fan though its ear would be smaller still.
    const std::vector<glm::vec3> pts = {{0, 0, 0}, {0, 0, 4}, {10, 0, 4}, {11, 0, 0}, {10.5f, 0, 2}};
    const std::vector<std::int32_t> hull = {3, 0, 1, 2, 4};
    std::vector<DetailTriangle> tris;
    // Indices below 4 are polygon corners. The ear at corner 2 joins hull neighbours 1 and 4, with
    // area 10 against 11 at corner 3; it must come first, as corner, next, previous.
    triangulate_hull(pts, hull, 4, tris);
    ASSERT_EQ(tris.size(), 3u);
    EXPECT_EQ(tris[0].a, 2);
    EXPECT_EQ(tris[0].b, 4);
    EXPECT_EQ(tris[0].c, 1);
}

TEST(DetailTriangulation, DelaunayWithCentrePointFlagsOnlyHullEdges)
{
    // Square hull plus its centre.
    const std::vector<glm::vec3> pts = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}, {2, 1, 2}};
    const std::vector<std::int32_t> hull = {3, 0, 1, 2};
    std::vector<DetailTriangle> tris;
    DelaunayScratch scratch;
    delaunay_hull(pts, hull, tris, scratch);
    set_triangle_flags(tris, hull);
    ASSERT_EQ(tris.size(), 4u);
    int flagged_edges = 0;
    for (const DetailTriangle& t : tris) {
        EXPECT_EQ(int(t.a == 4) + int(t.b == 4) + int(t.c == 4), 1);
        // With each hull edge marked 1, the sum over the two-bit fields counts the marked edges:
        // one for each side of the square.
        flagged_edges += (t.flags & 3) + ((t.flags >> 2) & 3) + ((t.flags >> 4) & 3);
        EXPECT_NE(t.flags, 21);
    }
    EXPECT_EQ(flagged_edges, 4);
    // Same turning sense as the hull.
    const float hull_sense = signed_area(pts, {3, 0, 1, 0});
    for (const DetailTriangle& t : tris)
        EXPECT_GT(signed_area(pts, t) * hull_sense, 0.0f);
    // The scratch is clean for the next polygon: the same call gives the same triangles.
    std::vector<DetailTriangle> again;
    delaunay_hull(pts, hull, again, scratch);
    ASSERT_EQ(again.size(), tris.size());
    for (std::size_t i = 0; i < tris.size(); ++i)
        EXPECT_EQ(again[i].c, tris[i].c);
}

TEST(DetailTriangulation, DistanceMeasures)
{
    const std::vector<glm::vec3> pts = {{0, 0, 0}, {0, 0, 4}, {4, 2, 0}};
    const std::vector<DetailTriangle> tris = {{0, 1, 2, 0}};
    // The distance is vertical: the triangle's plane is y = x / 2, so under (1, 5, 1) it lies at
    // 0.5, leaving 4.5.
    EXPECT_NEAR(distance_to_triangle_mesh({1, 5, 1}, pts, tris), 4.5f, 1e-5f);
    EXPECT_EQ(distance_to_triangle_mesh({5, 0, 5}, pts, tris), -1.0f);

    const std::vector<glm::vec3> rect = {{0, 0, 0}, {0, 0, 2}, {10, 0, 2}, {10, 0, 0}};
    EXPECT_NEAR(polygon_min_extent(rect), 2.0f, 1e-5f);
    // Results are squared and negative inside: 1 from the nearest side gives -1, and 2 beyond the
    // rim gives 4.
    EXPECT_NEAR(distance_to_polygon(rect, {5, 0, 1}), -1.0f, 1e-5f);
    EXPECT_NEAR(distance_to_polygon(rect, {5, 0, 4}), 4.0f, 1e-5f);
    EXPECT_NEAR(point_segment_distance_sq({1, 2, 0}, {0, 0, 0}, {2, 0, 0}), 4.0f, 1e-6f);
    EXPECT_NEAR(point_segment_distance_sq_2d({1, 2, 0}, {0, 0, 0}, {2, 0, 0}), 0.0f, 1e-6f);
    EXPECT_NEAR(point_segment_distance_sq_2d({5, 0, 0}, {0, 0, 0}, {2, 0, 0}), 9.0f, 1e-6f);
}

TEST(DetailTriangulation, CircumcircleOfCollinearPointsFails)
{
    // The heights differ, but in x/z all three points lie on z = 3, so no circle exists.
    EXPECT_FALSE(circumcircle({1, 2, 3}, {2, 0, 3}, {3, 0, 3}).has_value());
    const std::optional<Circle> c = circumcircle({0, 0, 0}, {2, 0, 0}, {0, 0, 2});
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->centre.x, 1.0f, 1e-6f);
    EXPECT_NEAR(c->centre.z, 1.0f, 1e-6f);
    EXPECT_NEAR(c->radius, std::sqrt(2.0f), 1e-6f);
}

TEST(DetailTriangulation, SegmentOverlap)
{
    EXPECT_TRUE(overlap_segments_2d({0, 0, 0}, {2, 0, 2}, {0, 0, 2}, {2, 0, 0}));
    // The second segment's line meets x = 0 only at z = -6, outside both segments.
    EXPECT_FALSE(overlap_segments_2d({0, 0, 0}, {0, 0, 2}, {2, 0, 0}, {3, 0, 3}));
    // Touching at an end is no overlap.
    EXPECT_FALSE(overlap_segments_2d({0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 2}));
}

} // namespace
} // namespace nav
