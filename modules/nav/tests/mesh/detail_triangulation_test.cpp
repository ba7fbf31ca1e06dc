#include <gtest/gtest.h>

#include <cmath>

#include "nav/detail/detail_triangulation.hpp"

namespace nav {
namespace {

float signed_area(const std::vector<float>& p, int a, int b, int c) {
    const float* pa = &p[a * 3u];
    const float* pb = &p[b * 3u];
    const float* pc = &p[c * 3u];
    return (pb[0] - pa[0]) * (pc[2] - pa[2]) - (pb[2] - pa[2]) * (pc[0] - pa[0]);
}

TEST(DetailTriangulation, TriangleHullIsOneTriangleWithAllEdgesFlagged) {
    const std::vector<float> pts = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    const std::vector<std::int32_t> hull = {2, 0, 1};
    std::vector<std::int32_t> tris;
    triangulate_hull(pts.data(), hull, 3, tris);
    set_triangle_flags(tris, hull);
    ASSERT_EQ(tris.size(), 4u);
    EXPECT_EQ(tris[3], 21);
}

TEST(DetailTriangulation, ConvexHullGivesKMinusTwoTrianglesTurningLikeTheHull) {
    for (int k : {4, 5, 8, 12}) {
        std::vector<float> pts;
        std::vector<std::int32_t> hull;
        for (int i = 0; i < k; ++i) {
            // Clockwise seen from above in x/z: the contour turning sense.
            const float a = -2.0f * 3.14159265f * float(i) / float(k);
            pts.insert(pts.end(), {std::cos(a) * 5, 0, std::sin(a) * 5});
            hull.push_back(i);
        }
        std::vector<std::int32_t> tris;
        triangulate_hull(pts.data(), hull, k, tris);
        ASSERT_EQ(tris.size(), std::size_t(k - 2) * 4) << k;
        const float hull_sense = signed_area(pts, 0, 1, 2);
        for (std::size_t t = 0; t < tris.size(); t += 4)
            EXPECT_GT(signed_area(pts, tris[t], tris[t + 1], tris[t + 2]) * hull_sense, 0.0f);
    }
}

TEST(DetailTriangulation, DelaunayWithCentrePointFlagsOnlyHullEdges) {
    // Square hull plus its centre.
    const std::vector<float> pts = {0, 0, 0, 0, 0, 4, 4, 0, 4, 4, 0, 0, 2, 1, 2};
    const std::vector<std::int32_t> hull = {3, 0, 1, 2};
    std::vector<std::int32_t> tris, edges;
    delaunay_hull(5, pts.data(), hull, tris, edges);
    set_triangle_flags(tris, hull);
    ASSERT_EQ(tris.size(), 16u);
    int flagged_edges = 0;
    for (std::size_t t = 0; t < tris.size(); t += 4) {
        int uses_centre = 0;
        for (int k = 0; k < 3; ++k) uses_centre += tris[t + k] == 4;
        EXPECT_EQ(uses_centre, 1);
        const int f = tris[t + 3];
        flagged_edges += (f & 3) + ((f >> 2) & 3) + ((f >> 4) & 3);
        EXPECT_NE(f, 21);
    }
    EXPECT_EQ(flagged_edges, 4);
    // Same turning sense as the hull.
    const float hull_sense = signed_area(pts, 3, 0, 1);
    for (std::size_t t = 0; t < tris.size(); t += 4)
        EXPECT_GT(signed_area(pts, tris[t], tris[t + 1], tris[t + 2]) * hull_sense, 0.0f);
}

TEST(DetailTriangulation, DistanceMeasures) {
    const std::vector<float> pts = {0, 0, 0, 0, 0, 4, 4, 2, 0};
    const std::vector<std::int32_t> tris = {0, 1, 2, 0};
    const float inside[3] = {1, 5, 1};
    EXPECT_NEAR(distance_to_triangle_mesh(inside, pts.data(), tris), 4.5f, 1e-5f);
    const float outside[3] = {5, 0, 5};
    EXPECT_EQ(distance_to_triangle_mesh(outside, pts.data(), tris), -1.0f);

    const std::vector<float> rect = {0, 0, 0, 0, 0, 2, 10, 0, 2, 10, 0, 0};
    EXPECT_NEAR(polygon_min_extent(rect.data(), 4), 2.0f, 1e-5f);
    const float in[3] = {5, 0, 1};
    const float out[3] = {5, 0, 4};
    EXPECT_NEAR(distance_to_polygon(4, rect.data(), in), -1.0f, 1e-5f);
    EXPECT_NEAR(distance_to_polygon(4, rect.data(), out), 4.0f, 1e-5f);
}

TEST(DetailTriangulation, CircumcircleOfCollinearPointsFails) {
    const float a[3] = {1, 2, 3}, b[3] = {2, 0, 3}, c[3] = {3, 0, 3};
    float centre[3];
    float r = 5;
    EXPECT_FALSE(circumcircle(a, b, c, centre, r));
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(centre[0], 1.0f);
    const float d[3] = {0, 0, 0}, e[3] = {2, 0, 0}, f[3] = {0, 0, 2};
    EXPECT_TRUE(circumcircle(d, e, f, centre, r));
    EXPECT_NEAR(centre[0], 1.0f, 1e-6f);
    EXPECT_NEAR(centre[2], 1.0f, 1e-6f);
    EXPECT_NEAR(r, std::sqrt(2.0f), 1e-6f);
}

TEST(DetailTriangulation, SegmentOverlap) {
    const float a[3] = {0, 0, 0}, b[3] = {2, 0, 2}, c[3] = {0, 0, 2}, d[3] = {2, 0, 0}, e[3] = {3, 0, 3};
    EXPECT_TRUE(overlap_segments_2d(a, b, c, d));
    EXPECT_FALSE(overlap_segments_2d(a, c, d, e));
}

} // namespace
} // namespace nav
