/*
 * Tests how walkable floors are grouped into numbered regions and how the region records behave
 * when regions merge. The first tests draw small floor plans, run them through the compact
 * heightfield, distance field and region steps, and look at the ids given. The later ones fill
 * region records by hand and check the operations on their rings of neighbours one at a time.
 */
#include <gtest/gtest.h>

#include <set>

#include "helpers.hpp"
#include "nav/stages/compact_heightfield.hpp"
#include "nav/stages/regions.hpp"

namespace {

using nav_stages_test::picture_grid;

// The steps must run in this order, as each works on what the one before left in the same field.
// Walkable height is 2, climb is 1 and the border size is 0.
nav::CompactHeightfield regions_of(const std::vector<std::string>& rows, int min_area, int merge_area)
{
    nav::CompactHeightfield compact_field;
    nav::build_compact_heightfield(compact_field, picture_grid(rows), 2, 1);
    nav::build_distance_field(compact_field);
    nav::build_regions(compact_field, 0, min_area, merge_area);
    return compact_field;
}

// Includes 0, the id of floors without a region, whenever there is such a floor.
std::set<int> ids(const nav::CompactHeightfield& compact_field)
{
    return std::set<int>(compact_field.regions.begin(), compact_field.regions.end());
}

TEST(Regions, AllBorderFloorsStayWithoutRegion)
{
    // A one-column strip: every floor misses a link, so the largest distance is 0.
    const auto compact_field = regions_of(std::vector<std::string>(12, "."), 0, 0);
    EXPECT_EQ(compact_field.max_distance, 0);
    EXPECT_EQ(compact_field.max_regions, 0);
    EXPECT_EQ(ids(compact_field), std::set<int>{0});
}

TEST(Regions, StartingLevelFollowsTheLargestDistance)
{
    // Distances set by hand: the watershed starts at the largest distance rounded up to even, so
    // a largest distance of 1 still gives one level step, which floods at level 0.
    struct Case {
        std::uint16_t distance;
        int regions;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}};
    for (const Case& c : cases) {
        nav::CompactHeightfield compact_field;
        nav::build_compact_heightfield(compact_field, picture_grid(std::vector<std::string>(4, "....")), 2, 1);
        // Stands in for build_distance_field, giving every floor the same distance. Rounded up to
        // even, 0 stays 0 and gives no level step, while 1 and 2 both start at 2 and give one.
        compact_field.distances.assign(compact_field.spans.size(), c.distance);
        compact_field.max_distance = c.distance;
        nav::build_regions(compact_field, 0, 0, 0);
        EXPECT_EQ(compact_field.max_regions, c.regions) << c.distance;
        EXPECT_EQ(ids(compact_field), std::set<int>{c.regions}) << c.distance; // all floors in one region, or none
    }
}

TEST(Regions, SmallGroupsAreRemovedAndIdsRunWithoutGaps)
{
    // Two separate 8 x 8 rooms.
    const std::vector<std::string> rows(8, "........#........");
    // The wall column parts the rooms, so there are at least two regions; more are allowed, since
    // a room may split.
    const auto kept = regions_of(rows, 16, 0);
    ASSERT_GE(kept.max_regions, 2);
    std::set<int> expected;
    for (int r = 1; r <= kept.max_regions; ++r)
        expected.insert(r);
    std::set<int> used = ids(kept);
    // The wall floors have id 0, which isn't a region. What remains must be exactly 1 to
    // max_regions.
    used.erase(0);
    EXPECT_EQ(used, expected);
    // Each room is 64 floors; a minimum of 65 removes both.
    const auto removed = regions_of(rows, 65, 0);
    EXPECT_EQ(removed.max_regions, 0);
    EXPECT_EQ(ids(removed), std::set<int>{0});
}

TEST(Regions, SmallRegionsMergeIntoOneWithAGenerousMergeArea)
{
    // An L-shaped room floods into several regions at its distance peaks.
    std::vector<std::string> rows(20, "..........##########");
    // The first 8 rows are opened to the full width and the other 12 keep 10 open columns, which
    // makes 160 + 120 = 280 walkable floors, far below the merge area of 10000.
    for (int z = 0; z < 8; ++z)
        rows[std::size_t(z)] = std::string(20, '.');
    const auto split = regions_of(rows, 0, 0);
    const auto merged = regions_of(rows, 0, 10000);
    EXPECT_GE(split.max_regions, merged.max_regions);
    EXPECT_EQ(merged.max_regions, 1);
    // Merging may change a floor's id but not whether it has one.
    for (std::size_t i = 0; i < merged.regions.size(); ++i)
        EXPECT_EQ(merged.regions[i] == 0, split.regions[i] == 0);
}

TEST(RegionInfo, RingOperations)
{
    nav::RegionInfo a;
    // The list is a ring, so the last 1 is next to the first 1 and goes as well.
    a.connections = {1, 1, 2, 3, 3, 1};
    a.remove_adjacent_duplicates();
    EXPECT_EQ(a.connections, (std::vector<std::int32_t>{1, 2, 3}));
    // Two equal entries are each other's neighbours on both sides; one must stay.
    a.connections = {4, 4};
    a.remove_adjacent_duplicates();
    EXPECT_EQ(a.connections, (std::vector<std::int32_t>{4}));

    nav::RegionInfo r;
    r.id = 1;
    r.connections = {0, 2, 3};
    r.floors = {5};
    // Renaming 3 to 2 gives 0, 2, 2, and the doubled neighbour is then folded into one.
    r.replace_neighbour(3, 2);
    EXPECT_EQ(r.connections, (std::vector<std::int32_t>{0, 2}));
    // Region 5 is not in the ring but is listed in the floors, so those are renamed too.
    r.replace_neighbour(5, 6);
    EXPECT_EQ(r.floors, (std::vector<std::int32_t>{6}));
}

TEST(RegionInfo, MergeConditions)
{
    auto region = [](std::uint16_t id, std::uint8_t area, std::vector<std::int32_t> conns,
                     std::vector<std::int32_t> floors) {
        nav::RegionInfo r;
        r.id = id;
        r.area_type = area;
        r.connections = std::move(conns);
        r.floors = std::move(floors);
        return r;
    };
    // The partner in every case: id 2, area 63, with region 1 as its only neighbour.
    const nav::RegionInfo other = region(2, 63, {1}, {});
    EXPECT_TRUE(region(1, 63, {0, 2}, {}).can_merge_with(other));
    EXPECT_FALSE(region(1, 5, {0, 2}, {}).can_merge_with(other));        // areas differ
    // Id 2 comes up twice in the ring with 0 between, so the regions meet in two places.
    EXPECT_FALSE(region(1, 63, {0, 2, 0, 2}, {}).can_merge_with(other)); // two separate stretches
    EXPECT_FALSE(region(1, 63, {0, 2}, {2}).can_merge_with(other));      // stacked
    // Id 0 in the ring stands for the border.
    EXPECT_TRUE(region(1, 63, {0, 2}, {}).touches_border());
    EXPECT_FALSE(region(1, 63, {3, 2}, {}).touches_border());
}

TEST(RegionInfo, AbsorbJoinsTheRingsAtTheSharedStretch)
{
    nav::RegionInfo a, b;
    a.id = 1;
    a.connections = {0, 2, 3};
    a.span_count = 10;
    a.floors = {4};
    b.id = 2;
    b.connections = {1, 5};
    b.span_count = 7;
    b.floors = {4, 6};
    ASSERT_TRUE(a.absorb(b));
    // Each ring is read from just after the other region's id, and that id is dropped: a gives 3,
    // 0 and b gives 5.
    EXPECT_EQ(a.connections, (std::vector<std::int32_t>{3, 0, 5}));
    EXPECT_EQ(a.span_count, 17);
    // The absorbed region is left empty, with its spans counted in a: 10 + 7 = 17.
    EXPECT_EQ(b.span_count, 0);
    EXPECT_TRUE(b.connections.empty());
    // Floor 4 is in both lists but is kept once.
    EXPECT_EQ(a.floors, (std::vector<std::int32_t>{4, 6}));

    nav::RegionInfo c, d;
    c.id = 1;
    c.connections = {0};
    d.id = 2;
    d.connections = {1};
    EXPECT_FALSE(c.absorb(d)); // c does not border d
}

} // namespace
