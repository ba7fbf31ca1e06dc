/*
 * Checks how solid spans become open floors with links to their neighbours, and the steps that
 * work on those links: erosion, distances and blur. Small grids are filled by hand or drawn as
 * text rows, built with a walkable height and a climb limit, and compared with values worked out
 * in the test. Directions 0 and 2 point to the lower and the higher x, and a link holds the
 * floor's position within the neighbour column, not its index in the whole span list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "helpers.hpp"
#include "nav/stages/compact_heightfield.hpp"

namespace {

using nav_stages_test::picture_grid;
using nav_stages_test::unit_grid;

TEST(CompactHeightfield, LinksNeedClimbAndSharedClearance)
{
    // With a walkable height of 10 and a climb of 4, tops of 10 and 14 link but 10 and 15 do not.
    // A ceiling at 19 over a top of 10 leaves 9 steps, one too few, while a ceiling at 20 leaves
    // exactly enough. The last case steps down by 4, so the limit holds both ways.
    struct Case {
        int left_top, right_top, right_ceiling; // ceiling 0 = open
        bool linked;
    } cases[] = {
        {10, 14, 0, true},  {10, 15, 0, false}, {10, 10, 19, false}, // 9 steps under the neighbour's ceiling
        {10, 10, 20, true}, {14, 10, 0, true},
    };
    for (const Case& c : cases) {
        nav::Heightfield hf = unit_grid(2, 1);
        hf.add_span(0, 0, 0, std::uint16_t(c.left_top), 63, 1);
        hf.add_span(1, 0, 0, std::uint16_t(c.right_top), 63, 1);
        if (c.right_ceiling)
            hf.add_span(1, 0, std::uint16_t(c.right_ceiling), std::uint16_t(c.right_ceiling + 5), 0, 1);
        nav::CompactHeightfield compact_field;
        nav::build_compact_heightfield(compact_field, hf, 10, 4);
        // The ceiling has area 0 and yields no floor of its own. A floor with 9 steps of clearance
        // is still kept; it just gets no link.
        ASSERT_EQ(compact_field.spans.size(), 2u);
        EXPECT_EQ(compact_field.spans[0].connection(2) != nav::not_connected, c.linked)
            << c.left_top << " " << c.right_top;
        EXPECT_EQ(compact_field.spans[1].connection(0) != nav::not_connected, c.linked);
        EXPECT_EQ(compact_field.spans[0].connection(0), nav::not_connected); // outside the grid
        EXPECT_EQ(compact_field.spans[1].y, c.right_top);
        // Without a ceiling the clearance runs up to 0xffff: a top of 10 gives 65535 - 10 = 65525.
        EXPECT_EQ(compact_field.spans[1].clearance,
                  c.right_ceiling ? c.right_ceiling - c.right_top : 0xffff - c.right_top);
    }
}

TEST(CompactHeightfield, StackedFloorsLinkToTheFirstFloorWithinReach)
{
    // Columns of up to five floors: each link goes to the lowest neighbour floor within the climb
    // whose gap shares the walkable height with this floor's gap.
    constexpr int wh = 10, climb = 6, size = 4;
    nav_stages_test::Numbers numbers(4242u);
    auto next = [&numbers](int range) { return numbers.below(range); };
    for (int round = 0; round < 40; ++round) {
        nav::Heightfield hf = unit_grid(size, size);
        for (int z = 0; z < size; ++z)
            for (int x = 0; x < size; ++x)
                for (int k = 0, floors = 1 + next(5); k < floors; ++k) {
                    // With next(n) giving 0 to n - 1, floor k has its bottom at 14k to 14k + 7 and
                    // its top at most 14k + 10. The next bottom is at least 14k + 14, so floors do
                    // not overlap, and the gaps of 4 to 20 steps fall on both sides of the
                    // walkable height.
                    const int bottom = k * 14 + next(8);
                    hf.add_span(x, z, std::uint16_t(bottom), std::uint16_t(bottom + 1 + next(3)), 63, 1);
                }
        nav::CompactHeightfield compact_field;
        nav::build_compact_heightfield(compact_field, hf, wh, climb);
        for (int z = 0; z < size; ++z)
            for (int x = 0; x < size; ++x) {
                const nav::CompactCell& cell = compact_field.cell(x, z);
                for (std::uint32_t i = cell.index; i < cell.index + cell.count; ++i) {
                    const nav::CompactSpan& s = compact_field.spans[i];
                    for (int d = 0; d < 4; ++d) {
                        const int nx = x + nav::dir_offset_x(d), nz = z + nav::dir_offset_z(d);
                        // Stays at not_connected when the neighbour column is outside the grid or
                        // has no fitting floor.
                        std::uint32_t expected = nav::not_connected;
                        if (nx >= 0 && nz >= 0 && nx < size && nz < size) {
                            const nav::CompactCell& other = compact_field.cell(nx, nz);
                            for (std::uint32_t k = 0; k < other.count; ++k) {
                                const nav::CompactSpan& o = compact_field.spans[other.index + k];
                                // The shared gap runs from the higher floor to the lower ceiling.
                                // For floors at 10 and 14 with clearances 10 and 12 it is min(20,
                                // 26) - max(10, 14) = 6, less than 10, so they do not link
                                // although the climb of 4 would be allowed.
                                const int shared = std::min(s.y + s.clearance, o.y + o.clearance) - std::max(s.y, o.y);
                                if (shared >= wh && std::abs(int(o.y) - int(s.y)) <= climb) {
                                    // Floors are scanned from the lowest up and the first fit
                                    // wins, even if a later one is closer in height.
                                    expected = k;
                                    break;
                                }
                            }
                        }
                        EXPECT_EQ(s.connection(d), expected)
                            << round << ": " << x << "," << z << " floor " << i - cell.index;
                    }
                }
            }
    }
}

TEST(CompactHeightfield, FirstFittingFloorAtPosition63LeavesTheLinkOpen)
{
    nav::Heightfield hf = unit_grid(2, 1);
    // The left floor is at 200 while the ceilings of the first 63 floors on the right are at 150
    // or lower, so none of them shares any room with it.
    hf.add_span(0, 0, 0, 200, 63, 1);
    // 63 floors with one step of clearance each, then a fitting one at position 63.
    for (int k = 0; k < 63; ++k)
        hf.add_span(1, 0, std::uint16_t(2 * k), std::uint16_t(2 * k + 1), 63, 0);
    hf.add_span(1, 0, 150, 200, 63, 0);
    nav::CompactHeightfield compact_field;
    // The climb limit of 1000 is larger than any height difference here, which leaves clearance
    // alone to decide.
    nav::build_compact_heightfield(compact_field, hf, 2, 1000);
    ASSERT_EQ(compact_field.cells[1].count, 64);
    // A link field has 6 bits, so 63 is its largest value, and that position must read back as no
    // link. The link the other way is unaffected: it points to position 0.
    EXPECT_EQ(compact_field.spans[0].connection(2), nav::not_connected);
    EXPECT_EQ(compact_field.spans[compact_field.cells[1].index + 63].connection(0), 0u);
}

TEST(CompactHeightfield, SetConnectionWritesOnlyItsField)
{
    nav::CompactSpan s;
    for (int d = 0; d < 4; ++d)
        s.set_connection(d, nav::not_connected);
    // 0x45 is 69, or 64 + 5. The 64 does not fit in the field and must be dropped, or it would
    // spill into another direction's bits.
    s.set_connection(2, 0x45); // only the low 6 bits count
    EXPECT_EQ(s.connection(2), 5u);
    EXPECT_EQ(s.connection(1), nav::not_connected);
    EXPECT_EQ(s.connection(3), nav::not_connected);
    // Four directions of 6 bits take 24 bits, so the top 8 must stay clear.
    EXPECT_EQ(s.connections >> 24, 0u);
}

// Areas left after eroding a strip of `width` walkable columns between unwalkable ones.
std::vector<std::string> eroded_strip(int width)
{
    std::vector<std::string> rows(11, "#" + std::string(std::size_t(width), '.') + "#");
    nav::Heightfield hf = picture_grid(rows);
    nav::CompactHeightfield compact_field;
    nav::build_compact_heightfield(compact_field, hf, 2, 1);
    nav::erode_by_radius(compact_field, 2);
    // The picture starts fully blocked, and just the floors whose area survived are opened again.
    std::vector<std::string> out(rows.size(), std::string(rows[0].size(), '#'));
    compact_field.for_each_span([&](int x, int z, std::uint32_t i) {
        if (compact_field.areas[i] != 0)
            out[std::size_t(z)][std::size_t(x)] = '.';
    });
    return out;
}

TEST(CompactHeightfield, ErosionByRadiusTwo)
{
    // In a strip of 3 the middle floor is one step from the border floors, which is less than the
    // radius, so nothing is left.
    for (const std::string& row : eroded_strip(3))
        EXPECT_EQ(row, "#####");
    const auto five = eroded_strip(5);
    // In a strip of 5 the middle floor is two steps from either border floor and survives. The
    // grid's ends erode as well, so rows 0, 1, 9 and 10 are lost.
    for (int z = 0; z < 11; ++z)
        EXPECT_EQ(five[std::size_t(z)], (z >= 2 && z <= 8) ? "###.###" : "#######") << z;
}

TEST(CompactHeightfield, DistancesAndBlur)
{
    // Raw distances across a 5-wide strip: 0 2 4 2 0 away from its ends.
    std::vector<std::string> rows(11, "#.....#");
    nav::CompactHeightfield compact_field;
    nav::build_compact_heightfield(compact_field, picture_grid(rows), 2, 1);
    nav::BuildVector<std::uint16_t> raw;
    nav::compute_distances(compact_field, raw);
    std::vector<int> row;
    // Row 5 is the middle of 11, far enough from both ends for the sides alone to set the
    // distances. One straight step counts as 2.
    for (int x = 1; x <= 5; ++x)
        row.push_back(raw[compact_field.cell(x, 5).index]);
    EXPECT_EQ(row, (std::vector<int>{0, 2, 4, 2, 0}));
    EXPECT_EQ(compact_field.max_distance, 4);

    // Blur over a 3 x 3 patch of linked floors.
    nav::CompactHeightfield patch;
    nav::build_compact_heightfield(patch, picture_grid({"...", "...", "..."}), 2, 1);
    const std::uint32_t centre = patch.cell(1, 1).index;
    nav::BuildVector<std::uint16_t> src(9, 4), dst;
    nav::blur_distances(patch, src, dst);
    EXPECT_EQ(dst[centre], 4);
    src[centre] = 3;
    nav::blur_distances(patch, src, dst);
    // The blur averages nine samples: 3 from the centre and eight times 4 around it. The added 5
    // rounds the integer division, so 40 / 9 gives 4.
    EXPECT_EQ(dst[centre], (3 + 32 + 5) / 9);
    // A corner floor has unlinked directions, which count with its own value.
    src.assign(9, 6);
    src[patch.cell(0, 0).index] = 9;
    nav::blur_distances(patch, src, dst);
    // The corner has three real neighbours, two beside it and one diagonal, so its own 9 stands in
    // for the other six samples: (54 + 18 + 5) / 9 = 8.
    EXPECT_EQ(dst[patch.cell(0, 0).index], (9 * 6 + 6 * 3 + 5) / 9);
    // Values of 2 or less are copied.
    src.assign(9, 2);
    nav::blur_distances(patch, src, dst);
    EXPECT_EQ(dst, src);
}

TEST(CompactHeightfield, UnlinkedFloorIsABorder)
{
    nav::CompactHeightfield compact_field;
    nav::build_compact_heightfield(compact_field, picture_grid({".....", ".....", "....."}), 2, 1);
    nav::build_distance_field(compact_field);
    // Only the centre row's inner floors have all four links.
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(compact_field.distances[compact_field.cell(x, 0).index], 0);
        EXPECT_EQ(compact_field.distances[compact_field.cell(x, 2).index], 0);
    }
    EXPECT_EQ(compact_field.distances[compact_field.cell(0, 1).index], 0);
    // This floor has all four links, so it is no border and must lie at some distance from one.
    EXPECT_GT(compact_field.distances[compact_field.cell(2, 1).index], 0);
}

} // namespace

namespace {

// A column may hold 255 floors; one more must throw rather than be stored as a wrong count. Spans
// start 3 apart and are 1 thick, which leaves 2 steps between them, so they stay separate and
// match the walkable height of 2.
TEST(CompactHeightfield, MoreThan255FloorsInAColumnIsABrokenLimit)
{
    for (int floors : {255, 256}) {
        // The larger third argument makes room for the tall stack, whose last top is at 3 * 255 +
        // 1 = 766.
        nav::Heightfield hf = unit_grid(1, 1, 2000.0f);
        for (int k = 0; k < floors; ++k)
            hf.add_span(0, 0, std::uint16_t(3 * k), std::uint16_t(3 * k + 1), 63, 0);
        nav::CompactHeightfield compact_field;
        if (floors <= 255) {
            nav::build_compact_heightfield(compact_field, hf, 2, 1);
            EXPECT_EQ(compact_field.cells[0].count, 255);
        } else {
            EXPECT_THROW(nav::build_compact_heightfield(compact_field, hf, 2, 1), std::runtime_error);
        }
    }
}

} // namespace
