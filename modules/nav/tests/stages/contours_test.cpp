/*
 * Draws small floors as rows of text, has picture_compact_field turn them into compact fields, and
 * runs nav::build_contours on them. The resulting outlines are compared mostly as sets of (x, z)
 * points, so the checks don't depend on which corner an outline starts from. The last two tests
 * feed hand-made vertices straight to the polygon helpers. Each test builds its own data, so the
 * tests can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

#include "helpers.hpp"
#include "nav/stages/contours.hpp"

namespace {

using nav_stages_test::picture_compact_field;

using Points = std::set<std::pair<int, int>>;

// Drops height, flags, order and duplicates. A ring that visits a point twice looks the same here,
// so tests that care about repeats also check the vertex count.
Points xz(const std::vector<nav::ContourVertex>& v)
{
    Points p;
    for (const auto& c : v)
        p.insert({c.x, c.z});
    return p;
}

TEST(Contours, RoomOfWallsKeepsItsCornersAndSplitsLongWalls)
{
    // Characters run along x and rows along z: 6 rows of 10 give a floor whose corners reach x =
    // 10 and z = 6.
    const auto compact_field = picture_compact_field(std::vector<std::string>(6, ".........."));
    nav::ContourSet contour_set;
    nav::build_contours(contour_set, compact_field, 1.3f, 0);
    // Stops the test here on a wrong count, since the next line indexes the first contour.
    ASSERT_EQ(contour_set.contours.size(), 1u);
    const nav::Contour& c = contour_set.contours[0];
    // 2 * (10 + 6) = 32.
    EXPECT_EQ(c.raw_vertices.size(), 32u); // one point per boundary edge
    EXPECT_EQ(xz(c.vertices), (Points{{0, 0}, {10, 0}, {10, 6}, {0, 6}}));
    EXPECT_EQ(c.region, 1);
    EXPECT_EQ(c.area, 63);
    EXPECT_GE(nav::contour_area2(c.vertices), 0); // outlines run the positive way
    // The masked bits hold the region across the edge, which is 0 along an outer wall.
    for (const auto& v : c.vertices)
        EXPECT_EQ(v.flags & nav::contour_region_mask, 0u);

    // With an edge limit of 4 cells the 10-cell walls split at their middle and again.
    nav::build_contours(contour_set, compact_field, 1.3f, 4);
    // The same set is filled a second time, so a count of 1 also shows that the earlier contour
    // was replaced, not added to.
    ASSERT_EQ(contour_set.contours.size(), 1u);
    const auto& v = contour_set.contours[0].vertices;
    // A 10-cell wall halves to 5 + 5, still over 4, so it ends as four pieces; a 6-cell wall ends
    // as 3 + 3. That makes 2 * 4 + 2 * 2 = 12 edges, and as many vertices.
    EXPECT_EQ(v.size(), 12u);
    EXPECT_TRUE(xz(v).count({5, 0}) && xz(v).count({5, 6}) && xz(v).count({10, 3}) && xz(v).count({0, 3}));
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto& a = v[i];
        const auto& b = v[(i + 1) % v.size()];
        // Squared lengths keep this in integers: 16 is the limit of 4 squared. The modulo above
        // includes the closing edge.
        EXPECT_LE((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z), 16);
    }
}

TEST(Contours, HeaderCopiesTheGridAndRaisesTheTop)
{
    auto compact_field = picture_compact_field({"..", ".."});
    compact_field.walkable_height = 10;
    nav::ContourSet contour_set;
    nav::build_contours(contour_set, compact_field, 2.5f, 7);
    EXPECT_EQ(contour_set.bounds_max[1], compact_field.bounds.max.y + 10.0f * compact_field.cell_height);
    EXPECT_EQ(contour_set.bounds_min[0], compact_field.bounds.min.x);
    EXPECT_EQ(contour_set.width, 2u);
    EXPECT_EQ(contour_set.height, 2u);
    EXPECT_EQ(contour_set.border_size, 0u);
    EXPECT_EQ(contour_set.max_error, 2.5f);
}

TEST(Contours, FloorWithEdgesOnAllSidesStartsNoContour)
{
    // The second picture gives region numbers. Only the centre cell has one, and all four of its
    // sides are borders.
    const auto compact_field = picture_compact_field({"...", "...", "..."}, {"000", "010", "000"});
    nav::ContourSet contour_set;
    nav::build_contours(contour_set, compact_field, 1.3f, 0);
    EXPECT_TRUE(contour_set.contours.empty());
}

TEST(Contours, NeighbouringRegionsShareTheirBorderPoints)
{
    const auto compact_field =
        picture_compact_field(std::vector<std::string>(4, "........"), std::vector<std::string>(4, "11112222"));
    nav::ContourSet contour_set;
    nav::build_contours(contour_set, compact_field, 1.3f, 0);
    ASSERT_EQ(contour_set.contours.size(), 2u);
    Points shared[2];
    for (int k = 0; k < 2; ++k)
        for (const auto& v : contour_set.contours[std::size_t(k)].vertices)
            if (v.x == 4)
                shared[k].insert({v.x, v.z});
    // Each outline is simplified separately, yet both must keep the same points on x = 4, or the
    // two regions would not meet exactly.
    EXPECT_EQ(shared[0], (Points{{4, 0}, {4, 4}}));
    EXPECT_EQ(shared[0], shared[1]);
    // The point that starts the shared edge names the region across it.
    bool names_neighbour = false;
    // Relies on contour 0 belonging to region 1, so that 2 is the region across the border.
    for (const auto& v : contour_set.contours[0].vertices)
        names_neighbour |= (v.flags & nav::contour_region_mask) == 2;
    EXPECT_TRUE(names_neighbour);
}

TEST(Contours, HoleIsJoinedIntoItsOutline)
{
    std::vector<std::string> rows(9, ".........");
    for (int z = 3; z < 6; ++z)
        rows[std::size_t(z)] = "...   ...";
    const auto compact_field = picture_compact_field(rows);
    nav::ContourSet contour_set;
    nav::build_contours(contour_set, compact_field, 1.3f, 0);
    ASSERT_EQ(contour_set.contours.size(), 2u);
    const auto& outline = contour_set.contours[0].vertices;
    // The hole's contour stays in the list with its raw points, but its simplified vertices have
    // gone into the outline.
    EXPECT_TRUE(contour_set.contours[1].vertices.empty());
    EXPECT_FALSE(contour_set.contours[1].raw_vertices.empty());
    // 4 outline corners and 4 hole corners, each ring closed once more: 4 + 4 + 2.
    ASSERT_EQ(outline.size(), 10u);
    EXPECT_EQ(xz(outline), (Points{{0, 0}, {9, 0}, {9, 9}, {0, 9}, {3, 3}, {6, 3}, {6, 6}, {3, 6}}));
    // Indices 0 to 4 are the closed outer ring and 5 to 9 the closed hole ring. The steps 4 to 5
    // and 9 to 0 run along the same bridge in opposite directions.
    EXPECT_EQ(outline.front().x, outline[4].x);
    EXPECT_EQ(outline.front().z, outline[4].z);
    EXPECT_EQ(outline[5].x, outline[9].x);
    EXPECT_EQ(outline[5].z, outline[9].z);
}

TEST(Contours, RepeatedPointsAndSignedArea)
{
    auto vertex = [](int x, int z) { return nav::ContourVertex{x, 0, z, 0}; };
    // One repeat is adjacent, the other only shows across the closing edge from last to first.
    std::vector<nav::ContourVertex> v = {vertex(0, 0), vertex(0, 0), vertex(1, 0), vertex(1, 1), vertex(0, 0)};
    nav::drop_repeated_vertices(v);
    EXPECT_EQ(v.size(), 3u);
    std::vector<nav::ContourVertex> two = {vertex(2, 2), vertex(2, 2), vertex(3, 3)};
    nav::drop_repeated_vertices(two);
    EXPECT_EQ(two.size(), 2u);
    // A lone point is its own neighbour round the ring, so it goes too.
    std::vector<nav::ContourVertex> one = {vertex(1, 1)};
    nav::drop_repeated_vertices(one);
    EXPECT_TRUE(one.empty());

    EXPECT_EQ(nav::contour_area2({vertex(0, 0), vertex(1, 0), vertex(0, 1)}), 0); // a sum of -1 is no hole
    // The same triangle wound the other way. The signed double area gets 1 added and is then
    // halved, truncating towards zero: (1 + 1) / 2 = 1, against (-1 + 1) / 2 = 0 above.
    EXPECT_EQ(nav::contour_area2({vertex(0, 0), vertex(0, 1), vertex(1, 0)}), 1);
    EXPECT_EQ(nav::contour_area2({vertex(0, 0), vertex(2, 0), vertex(2, 2), vertex(0, 2)}), -3); // (-8 + 1) / 2
}

TEST(Contours, SegmentDistanceAndPredicates)
{
    // The point comes first, then the two ends of the segment; results are squared distances.
    EXPECT_FLOAT_EQ(nav::segment_distance_sq(1, 1, 0, 0, 2, 0), 1.0f);
    EXPECT_FLOAT_EQ(nav::segment_distance_sq(4, 0, 0, 0, 2, 0), 4.0f);  // beyond the end
    // With both ends equal there is no direction to project on, so the distance is to that point:
    // 9 + 16 = 25.
    EXPECT_FLOAT_EQ(nav::segment_distance_sq(3, 4, 0, 0, 0, 0), 25.0f); // degenerate segment
    auto vertex = [](int x, int z) { return nav::ContourVertex{x, 0, z, 0}; };
    EXPECT_TRUE(nav::segments_intersect(vertex(0, 0), vertex(2, 2), vertex(0, 2), vertex(2, 0)));
    EXPECT_TRUE(nav::segments_intersect(vertex(0, 0), vertex(2, 0), vertex(1, 0), vertex(1, 5))); // touching counts
    EXPECT_FALSE(nav::segments_intersect(vertex(0, 0), vertex(1, 0), vertex(2, 1), vertex(3, 1)));
}

} // namespace
