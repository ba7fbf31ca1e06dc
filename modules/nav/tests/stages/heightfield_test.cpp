#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "helpers.hpp"
#include "nav/stages/heightfield.hpp"

namespace {

using nav_stages_test::unit_grid;

struct SpanValue {
    int bottom, top, area;
};

std::vector<SpanValue> column(const nav::Heightfield& hf, int x, int z)
{
    std::vector<SpanValue> out;
    for (const nav::HeightSpan* s = hf.first_span(x, z); s; s = hf.next_span(*s))
        out.push_back({s->bottom, s->top, s->area});
    return out;
}

bool operator==(const SpanValue& a, const SpanValue& b)
{
    return a.bottom == b.bottom && a.top == b.top && a.area == b.area;
}
std::ostream& operator<<(std::ostream& o, const SpanValue& s)
{
    return o << "[" << s.bottom << "," << s.top << " a" << s.area << "]";
}

TEST(Heightfield, GridSizeRoundsTheBoxToWholeColumns)
{
    nav::GridBox box;
    box.max = {10.4f, 3.0f, 10.6f};
    const nav::Heightfield hf(box, 1.0f, 0.5f);
    EXPECT_EQ(hf.width, 10);
    EXPECT_EQ(hf.height, 11);
    EXPECT_EQ(hf.columns.size(), 110u);
}

TEST(Heightfield, ClipKeepsTheChosenSideAndVerticesOnThePlane)
{
    const glm::vec3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    glm::vec3 out[8];
    struct Case {
        int axis;
        float value;
        int side, count;
        float lo, hi;
    } cases[] = {
        {0, 1.0f, 1, 4, 1.0f, 2.0f},  // right half
        {0, 1.0f, -1, 4, 0.0f, 1.0f}, // left half
        {2, 3.0f, 1, 0, 0, 0},        // nothing above
        {0, 2.0f, 1, 4, 2.0f, 2.0f},  // only the edge on the plane: degenerate but kept
    };
    for (const Case& c : cases) {
        const int n = nav::clip_polygon(square, 4, out, c.axis, c.value, c.side);
        ASSERT_EQ(n, c.count) << c.axis << " " << c.value << " " << c.side;
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(out[i][c.axis], c.lo);
            EXPECT_LE(out[i][c.axis], c.hi);
        }
    }
}

TEST(Heightfield, FlatTriangleGivesOneStepSpanAtItsHeight)
{
    nav::GridBox box;
    box.max = {4.0f, 10.0f, 4.0f};
    nav::Heightfield hf(box, 1.0f, 0.5f);
    const float y = 2.3f;
    nav::rasterize_triangle(hf, {-1, y, -1}, {-1, y, 10}, {10, y, -1}, 63, 1);
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 4; ++x) {
            const auto spans = column(hf, x, z);
            ASSERT_EQ(spans.size(), 1u);
            EXPECT_EQ(spans[0], (SpanValue{4, 5, 63})); // trunc(2.3 / 0.5) = 4, one step above
        }
}

TEST(Heightfield, TriangleOutsideTheBoxAddsNothingAndTopsClampAt32767)
{
    nav::GridBox box;
    box.max = {2.0f, 10000.0f, 2.0f};
    nav::Heightfield hf(box, 1.0f, 0.1f);
    nav::rasterize_triangle(hf, {5, 1, 5}, {6, 1, 5}, {5, 1, 6}, 63, 1);
    EXPECT_EQ(hf.span_count(), 0u);
    nav::rasterize_triangle(hf, {-1, 5000, -1}, {-1, 5000, 5}, {5, 5000, -1}, 63, 1);
    const auto spans = column(hf, 0, 0);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].top, 32767);
    EXPECT_LT(spans[0].bottom, spans[0].top);
}

// Rasterisation by the plain procedure: clip every row and cell with clip_polygon.
void reference_rasterize(nav::Heightfield& hf, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    const nav::GridBox tri = nav::GridBox::from_points(a, b, c);
    const glm::vec3 lo = tri.min, hi = tri.max;
    const glm::vec3 bmin = hf.bounds.min;
    const float cs = hf.cell_size, ics = 1.0f / cs, ich = 1.0f / hf.cell_height;
    const float by = hf.bounds.max.y - bmin.y;
    const int z0 = std::max(0, int((lo.z - bmin.z) * ics)), z1 = std::min(hf.height - 1, int((hi.z - bmin.z) * ics));
    const int x0 = std::max(0, int((lo.x - bmin.x) * ics)), x1 = std::min(hf.width - 1, int((hi.x - bmin.x) * ics));
    const glm::vec3 in[3] = {a, b, c};
    glm::vec3 p1[8], row[8], p2[8], cell[8];
    for (int z = z0; z <= z1; ++z) {
        const float cz = bmin.z + float(z) * cs;
        int n = nav::clip_polygon(in, 3, p1, 2, cz, 1);
        if (n < 3)
            continue;
        n = nav::clip_polygon(p1, n, row, 2, cz + cs, -1);
        if (n < 3)
            continue;
        for (int x = x0; x <= x1; ++x) {
            const float cx = bmin.x + float(x) * cs;
            int m = nav::clip_polygon(row, n, p2, 0, cx, 1);
            if (m < 3)
                continue;
            m = nav::clip_polygon(p2, m, cell, 0, cx + cs, -1);
            if (m < 3)
                continue;
            float smin = cell[0].y, smax = cell[0].y;
            for (int k = 1; k < m; ++k) {
                smin = std::min(smin, cell[k].y);
                smax = std::max(smax, cell[k].y);
            }
            smin -= bmin.y;
            smax -= bmin.y;
            if (smax < 0.0f || smin > by)
                continue;
            smin = std::max(smin, 0.0f);
            smax = std::min(smax, by);
            const int bottom = std::max(0, int(smin * ich));
            const int top = std::min(32767, std::max(bottom + 1, int(std::ceil(smax * ich))));
            hf.add_span(x, z, std::uint16_t(bottom), std::uint16_t(top), 63, 1);
        }
    }
}

TEST(Heightfield, RasterisationMatchesThePlainClippingProcedure)
{
    nav::GridBox box;
    box.min = {-1.0f, 0.0f, -1.0f};
    box.max = {3.0f, 4.0f, 3.0f};
    std::vector<std::array<glm::vec3, 3>> triangles = {
        {{{0.2f, 1.0f, 0.2f}, {0.4f, 1.7f, 0.3f}, {0.3f, 1.3f, 0.45f}}},       // inside one cell
        {{{0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.5f}}},        // corners on cell planes
        {{{-1.5f, 2.0f, 1.0f}, {-1.0f, 2.0f, 1.2f}, {-1.5f, 2.0f, 1.4f}}},     // box touches the grid's
        {{{0.1f, 0.0f, 0.1f}, {2.9f, 4.0f, 0.1f}, {0.1f, 2.0f, 2.9f}}},        // many cells, sloped
        {{{1.2f, 0.5f, 1.0f}, {1.3f, 3.5f, 1.0f}, {1.0f, 0.5f, 2.0f}}},        // vertical, sloped
        {{{-0.9f, 1.0f, 0.0f}, {2.9f, 1.01f, 0.02f}, {1.0f, 1.02f, 0.03f}}},   // sliver along a row
        {{{0.0f, 1.0f, 0.0f}, {2.0f, 1.0f, 0.0f}, {2.0f, 1.0f, 2.0f}}},        // level tile halves on
        {{{0.0f, 1.0f, 0.0f}, {2.0f, 1.0f, 2.0f}, {0.0f, 1.0f, 2.0f}}},        // the cell planes
        {{{-0.95f, 2.0f, -0.95f}, {2.95f, 2.0f, -0.9f}, {2.9f, 2.0f, 2.95f}}}, // level, across the grid
        {{{0.5f, 1.0f, 0.5f}, {0.5f, 1.0f, 0.5f}, {2.5f, 1.0f, 2.5f}}},        // level, no area
    };
    // And a deterministic spread of arbitrary ones.
    std::uint32_t seed = 12345u;
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    for (int k = 0; k < 200; ++k) {
        const glm::vec3 o(next(-1.5f, 3.0f), next(0.0f, 4.0f), next(-1.5f, 3.0f));
        const float r = next(0.05f, 1.5f);
        triangles.push_back({{o, o + glm::vec3(next(-r, r), next(-r, r), next(-r, r)),
                              o + glm::vec3(next(-r, r), next(-r, r), next(-r, r))}});
    }
    // Level ones (floors) take a path of their own through the clipping.
    for (int k = 0; k < 150; ++k) {
        const glm::vec3 o(next(-1.5f, 3.0f), next(0.0f, 4.0f), next(-1.5f, 3.0f));
        const float r = next(0.05f, 2.5f);
        triangles.push_back(
            {{o, o + glm::vec3(next(-r, r), 0.0f, next(-r, r)), o + glm::vec3(next(-r, r), 0.0f, next(-r, r))}});
    }
    for (float cell : {1.0f, 0.3f, 0.1f})
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            nav::Heightfield fast(box, cell, 0.1f), plain(box, cell, 0.1f);
            const auto& [a, b, c] = triangles[t];
            nav::rasterize_triangle(fast, a, b, c, 63, 1);
            reference_rasterize(plain, a, b, c);
            for (int z = 0; z < fast.height; ++z)
                for (int x = 0; x < fast.width; ++x)
                    ASSERT_EQ(column(fast, x, z), column(plain, x, z)) << "triangle " << t << " cell " << cell;
        }
}

// The columns (x, z) of the grid holding at least one span.
std::vector<std::array<int, 2>> filled_columns(const nav::Heightfield& hf)
{
    std::vector<std::array<int, 2>> out;
    for (int z = 0; z < hf.height; ++z)
        for (int x = 0; x < hf.width; ++x)
            if (hf.first_span(x, z))
                out.push_back({x, z});
    return out;
}

// A wall's side lies in a plane of constant x or z. On a column boundary it fills one of the two
// columns it bounds; inside a column, that column.
TEST(Heightfield, WallSideOnAColumnBoundaryFillsTheColumnsItBounds)
{
    nav::GridBox box;
    box.min = {-1.0f, 0.0f, -1.0f};
    box.max = {3.0f, 4.0f, 3.0f};
    nav::Heightfield on_x(box, 1.0f, 0.1f), inside_x(box, 1.0f, 0.1f), on_z(box, 1.0f, 0.1f);
    nav::rasterize_triangle(on_x, {1.0f, 0.5f, 0.2f}, {1.0f, 3.5f, 0.2f}, {1.0f, 0.5f, 0.8f}, 0, 1);
    nav::rasterize_triangle(inside_x, {0.5f, 0.5f, 0.2f}, {0.5f, 3.5f, 0.2f}, {0.5f, 0.5f, 0.8f}, 0, 1);
    nav::rasterize_triangle(on_z, {0.2f, 0.5f, 1.0f}, {0.2f, 3.5f, 1.0f}, {0.8f, 0.5f, 1.0f}, 0, 1);
    using Columns = std::vector<std::array<int, 2>>;
    EXPECT_EQ(filled_columns(on_x), (Columns{{2, 1}}));
    EXPECT_EQ(filled_columns(inside_x), (Columns{{1, 1}}));
    EXPECT_EQ(filled_columns(on_z), (Columns{{1, 2}}));
    EXPECT_EQ(column(on_x, 2, 1), (std::vector<SpanValue>{{5, 35, 0}}));
}

// The boundaries are rounded sums of the grid's corner and whole cells, the faces' coordinates
// rounded decimals: the two need not agree in the last place. A side on a boundary lands in one
// of the columns beside it, one off a boundary in its own column.
TEST(Heightfield, WallSidesOnRoundedBoundariesNeverFallBetweenColumns)
{
    nav::GridBox box;
    box.min = {-8.0f, 0.0f, -8.0f};
    box.max = {8.0f, 4.0f, 8.0f};
    // Cell sizes and positions in hundredths of a unit, so that what lies on a boundary is exact.
    for (const int cell_hundredths : {10, 15, 20, 30})
        for (int j = 0; j < 70; ++j) {
            const float cell = float(cell_hundredths) / 100.0f;
            const float v = 0.1f * float(j);
            const int offset = 800 + 10 * j;
            const int q = offset / cell_hundredths;
            const bool on_boundary = offset % cell_hundredths == 0;
            nav::Heightfield along_x(box, cell, 0.1f), along_z(box, cell, 0.1f);
            nav::rasterize_triangle(along_x, {v, 0.5f, 0.05f}, {v, 3.5f, 0.05f}, {v, 0.5f, 0.06f}, 0, 1);
            nav::rasterize_triangle(along_z, {0.05f, 0.5f, v}, {0.05f, 3.5f, v}, {0.06f, 0.5f, v}, 0, 1);
            for (const auto& [hf, axis] : {std::pair{&along_x, 0}, std::pair{&along_z, 1}}) {
                const auto filled = filled_columns(*hf);
                ASSERT_EQ(filled.size(), 1u) << "cell " << cell << " at " << v << " axis " << axis;
                for (const auto& c : filled) {
                    const int at = c[std::size_t(axis)];
                    EXPECT_TRUE(at == q || (on_boundary && at == q - 1))
                        << "cell " << cell << " at " << v << " axis " << axis << " column " << at;
                }
            }
        }
}

TEST(Heightfield, NonFiniteHeightsAddNoSpans)
{
    // One corner without a height: cells whose clipped outline starts at a point derived from it
    // have no height range and get no span; the others lie at the finite corners' height.
    nav::GridBox box;
    box.max = {4.0f, 10.0f, 4.0f};
    nav::Heightfield hf(box, 1.0f, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    nav::rasterize_triangle(hf, {0.5f, 5.0f, 0.5f}, {3.5f, nan, 0.5f}, {0.5f, 5.0f, 3.5f}, 63, 1);
    for (int z = 0; z < hf.height; ++z)
        for (int x = 0; x < hf.width; ++x)
            for (const SpanValue& s : column(hf, x, z))
                EXPECT_EQ(s.bottom, 10) << x << " " << z;
}

TEST(Heightfield, SpanMergeRules)
{
    struct Case {
        const char* what;
        std::vector<SpanValue> existing;
        SpanValue added;
        std::vector<SpanValue> result;
    } cases[] = {
        {"higher existing top keeps its area", {{11, 15, 0}}, {10, 12, 63}, {{10, 15, 0}}},
        {"higher new top keeps its area", {{11, 13, 0}}, {10, 15, 63}, {{10, 15, 63}}},
        {"new top far above", {{11, 13, 63}}, {10, 20, 0}, {{10, 20, 0}}},
        {"tops within threshold take the larger area", {{10, 12, 63}}, {9, 14, 0}, {{9, 14, 63}}},
        {"tops beyond threshold keep the new area", {{10, 12, 63}}, {9, 17, 0}, {{9, 17, 0}}},
        {"touching spans merge", {{5, 10, 63}}, {10, 12, 63}, {{5, 12, 63}}},
        {"a gap of one keeps two spans", {{5, 9, 63}}, {10, 12, 63}, {{5, 9, 63}, {10, 12, 63}}},
        {"bridging merges three", {{0, 5, 63}, {10, 15, 0}}, {4, 11, 63}, {{0, 15, 0}}},
        {"inserted below", {{10, 15, 63}}, {0, 5, 7}, {{0, 5, 7}, {10, 15, 63}}},
        {"inserted between", {{0, 2, 1}, {10, 15, 2}}, {5, 6, 3}, {{0, 2, 1}, {5, 6, 3}, {10, 15, 2}}},
    };
    for (const Case& c : cases) {
        nav::Heightfield hf = unit_grid(1, 1);
        for (const SpanValue& s : c.existing)
            hf.add_span(0, 0, s.bottom, s.top, s.area, 4);
        hf.add_span(0, 0, c.added.bottom, c.added.top, c.added.area, 4);
        EXPECT_EQ(column(hf, 0, 0), c.result) << c.what;
    }
}

// The merge rule on a plain sorted list: the model the pool's linked columns must agree with.
std::vector<SpanValue> model_add(std::vector<SpanValue> spans, SpanValue added, int threshold)
{
    std::vector<SpanValue> out;
    for (const SpanValue& s : spans) {
        if (s.top < added.bottom || s.bottom > added.top) {
            out.push_back(s);
            continue;
        }
        added.bottom = std::min(added.bottom, s.bottom);
        if (s.top > added.top) {
            added.top = s.top;
            added.area = s.area;
        } else if (std::abs(s.top - added.top) <= threshold) {
            added.area = std::max(added.area, s.area);
        }
    }
    out.push_back(added);
    std::sort(out.begin(), out.end(), [](const SpanValue& a, const SpanValue& b) { return a.bottom < b.bottom; });
    return out;
}

TEST(Heightfield, StackedFloorsInAnyOrderFollowTheMergeRule)
{
    // Floors above floors arrive bottom up, top down and mixed; spans above the highest one are
    // appended without a walk, the rest merge on the way up.
    nav_stages_test::Numbers numbers(12345u);
    auto next = [&numbers](int range) { return numbers.below(range); };
    for (int round = 0; round < 200; ++round) {
        nav::Heightfield hf = unit_grid(2, 1);
        std::vector<SpanValue> model;
        const int count = 1 + next(12);
        const bool ascending = round % 3 == 0;
        for (int k = 0; k < count; ++k) {
            const int bottom = ascending ? k * 20 + next(10) : next(240);
            const SpanValue added{bottom, bottom + next(15), next(2) * 63};
            hf.add_span(1, 0, std::uint16_t(added.bottom), std::uint16_t(added.top), std::uint8_t(added.area), 2);
            model = model_add(model, added, 2);
            ASSERT_EQ(column(hf, 1, 0), model) << "round " << round << " span " << k;
        }
        EXPECT_TRUE(column(hf, 0, 0).empty());
    }
}

TEST(Heightfield, MergedSpansAreRecycled)
{
    nav::Heightfield hf = unit_grid(1, 1);
    for (int k = 0; k < 100; ++k)
        hf.add_span(0, 0, 0, std::uint16_t(k + 1), 63, 1);
    EXPECT_EQ(hf.span_count(), 1u);
    EXPECT_LE(hf.span_pool.size(), 2u);
}

TEST(Heightfield, LiftStopsAfterOneUnwalkableSpan)
{
    nav::Heightfield hf = unit_grid(1, 1);
    hf.add_span(0, 0, 0, 10, 63, 0);
    hf.add_span(0, 0, 11, 13, 0, 0);
    hf.add_span(0, 0, 14, 16, 0, 0);
    hf.lift_climbable_spans(4);
    EXPECT_EQ(column(hf, 0, 0), (std::vector<SpanValue>{{0, 10, 63}, {11, 13, 63}, {14, 16, 0}}));
}

TEST(Heightfield, FirstFilterPutsThePoolInColumnOrderAndKeepsEveryColumn)
{
    // Spans arrive scattered over the columns and many merge, so the pool holds recycled spans
    // between linked ones; the filter keeps every column as it was (no span here can be lifted)
    // and leaves exactly the linked spans, column by column, bottom to top.
    nav_stages_test::Numbers numbers(777u);
    nav::Heightfield hf = unit_grid(5, 4);
    hf.reserve_spans(400);
    for (int k = 0; k < 300; ++k) {
        const int bottom = numbers.below(200);
        hf.add_span(numbers.below(5), numbers.below(4), std::uint16_t(bottom),
                    std::uint16_t(bottom + 1 + numbers.below(6)), 63, 1);
    }
    // Two columns merge into one span each, which leaves their other spans recycled and unused.
    hf.add_span(0, 0, 0, 300, 0, 1);
    hf.add_span(3, 1, 0, 300, 0, 1);
    std::vector<std::vector<SpanValue>> before;
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 5; ++x)
            before.push_back(column(hf, x, z));
    ASSERT_GT(hf.span_pool.size(), hf.span_count());
    hf.lift_climbable_spans(0);
    std::uint32_t expected_index = 0;
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(column(hf, x, z), before[std::size_t(x + z * 5)]) << x << "," << z;
            for (const nav::HeightSpan* s = hf.first_span(x, z); s; s = hf.next_span(*s))
                EXPECT_EQ(std::uint32_t(s - hf.span_pool.data()), expected_index++);
        }
    EXPECT_EQ(hf.span_pool.size(), hf.span_count());
    // Spans added after the filter still merge into their columns.
    hf.add_span(2, 2, 0, 500, 63, 1);
    EXPECT_EQ(column(hf, 2, 2), (std::vector<SpanValue>{{0, 500, 63}}));
}

TEST(Heightfield, LedgeFilterClearsGridEdgesAndDropsUnlessAtHeightZero)
{
    // 3 x 3 floors at top 5: every span but the centre has a neighbour outside the grid.
    nav::Heightfield hf = unit_grid(3, 3);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 3; ++x)
            hf.add_span(x, z, 0, 5, 63, 1);
    hf.clear_ledge_spans(10, 4);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(column(hf, x, z)[0].area, (x == 1 && z == 1) ? 63 : 0) << x << "," << z;

    // Floors at height 0 stay walkable on the grid's edge.
    nav::Heightfield flat = unit_grid(3, 3);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 3; ++x)
            flat.add_span(x, z, 0, 0, 63, 1);
    flat.clear_ledge_spans(10, 4);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(column(flat, x, z)[0].area, 63);

    // A neighbour floor more than the climb below clears the centre; within the climb it does not.
    for (int drop : {4, 5}) {
        nav::Heightfield step = unit_grid(3, 3);
        for (int z = 0; z < 3; ++z)
            for (int x = 0; x < 3; ++x)
                step.add_span(x, z, 0, std::uint16_t(x == 0 ? 20 - drop : 20), 63, 1);
        step.clear_ledge_spans(10, 4);
        EXPECT_EQ(column(step, 1, 1)[0].area, drop <= 4 ? 63 : 0) << drop;
    }
}

TEST(Heightfield, LedgeFilterKeepsFloorsBesideWallsAndClearsThemBesideDrops)
{
    // Floors at top 20 under a ceiling at 40; the -x neighbour column is what each case names.
    struct Case {
        const char* neighbour;
        std::vector<std::pair<int, int>> spans; // bottom, top
        std::uint8_t centre_area;
    };
    const Case cases[] = {
        {"a wall up to the ceiling", {{0, 60}}, 63},
        {"a wall with a gap too low for the agent", {{0, 25}, {28, 60}}, 63},
        {"a floor below an overhang too low for the agent", {{0, 10}, {18, 60}}, 63},
        {"a floor within the climb", {{0, 17}, {40, 45}}, 63},
        {"an empty column", {}, 0},
        {"a floor more than the climb below", {{0, 10}, {40, 45}}, 0},
        {"a floor far below with open space above", {{0, 5}}, 0},
    };
    for (const Case& k : cases) {
        nav::Heightfield hf = unit_grid(5, 3);
        for (int x = 1; x < 5; ++x)
            for (int z = 0; z < 3; ++z) {
                hf.add_span(x, z, 0, 20, 63, 1);
                hf.add_span(x, z, 40, 45, 0, 1);
            }
        for (int z = 0; z < 3; ++z)
            for (const auto& [bottom, top] : k.spans)
                hf.add_span(0, z, std::uint16_t(bottom), std::uint16_t(top), 0, 1);
        hf.clear_ledge_spans(10, 4);
        EXPECT_EQ(column(hf, 1, 1)[0].area, k.centre_area) << k.neighbour;
        // The column beyond sees only floors at its own height.
        EXPECT_EQ(column(hf, 2, 1)[0].area, 63) << k.neighbour;
    }
}

TEST(Heightfield, LedgeFilterOnStackedFloorsMatchesTheRule)
{
    // Columns of up to four floors at scattered heights. Per walkable span: its gap runs from its
    // top to the next span's bottom; a neighbour gap sharing the walkable height is passable; the
    // span is a ledge when some direction is off the grid or has a passable gap more than the climb
    // below, the open space under a neighbour's lowest span counting as a gap from below the grid.
    constexpr int wh = 10, climb = 4, open = 0xffff, size = 5;
    nav_stages_test::Numbers numbers(777u);
    auto next = [&numbers](int range) { return numbers.below(range); };
    for (int round = 0; round < 100; ++round) {
        nav::Heightfield hf = unit_grid(size, size);
        for (int z = 0; z < size; ++z)
            for (int x = 0; x < size; ++x)
                for (int k = 0, floors = 1 + next(4); k < floors; ++k) {
                    // Dense enough that gaps often share exactly the walkable height.
                    const int bottom = k * 14 + next(5);
                    hf.add_span(x, z, std::uint16_t(bottom), std::uint16_t(bottom + 1 + next(3)), 63, 1);
                }
        std::vector<std::vector<SpanValue>> before(size * size);
        for (int z = 0; z < size; ++z)
            for (int x = 0; x < size; ++x)
                before[std::size_t(x + z * size)] = column(hf, x, z);
        hf.clear_ledge_spans(wh, climb);
        auto gap_top = [](const std::vector<SpanValue>& c, std::size_t i) {
            return i + 1 < c.size() ? c[i + 1].bottom : open;
        };
        for (int z = 0; z < size; ++z)
            for (int x = 0; x < size; ++x) {
                const std::vector<SpanValue>& here = before[std::size_t(x + z * size)];
                const std::vector<SpanValue> after = column(hf, x, z);
                for (std::size_t i = 0; i < here.size(); ++i) {
                    const int floor = here[i].top, ceiling = gap_top(here, i);
                    int lowest = open;
                    const int dx[4] = {-1, 0, 1, 0}, dz[4] = {0, 1, 0, -1};
                    for (int d = 0; d < 4; ++d) {
                        const int nx = x + dx[d], nz = z + dz[d];
                        if (nx < 0 || nz < 0 || nx >= size || nz >= size) {
                            lowest = std::min(lowest, -climb - floor);
                            continue;
                        }
                        const std::vector<SpanValue>& other = before[std::size_t(nx + nz * size)];
                        // The open space under the neighbour's lowest span is a floor below the grid.
                        const int under = other.empty() ? open : other[0].bottom;
                        if (std::min(ceiling, under) - floor >= wh)
                            lowest = std::min(lowest, -climb - floor);
                        for (std::size_t j = 0; j < other.size(); ++j)
                            if (std::min(ceiling, gap_top(other, j)) - std::max(floor, other[j].top) >= wh)
                                lowest = std::min(lowest, other[j].top - floor);
                    }
                    EXPECT_EQ(after[i].area, lowest < -climb ? 0 : 63)
                        << round << ": " << x << "," << z << " span " << i;
                }
            }
    }
}

TEST(Heightfield, LowSpanFilterKeepsExactlyTheWalkableHeight)
{
    for (int gap : {10, 9}) {
        nav::Heightfield hf = unit_grid(1, 1);
        hf.add_span(0, 0, 0, 5, 63, 1);
        hf.add_span(0, 0, std::uint16_t(5 + gap), std::uint16_t(5 + gap + 2), 63, 1);
        hf.clear_low_spans(10);
        EXPECT_EQ(column(hf, 0, 0)[0].area, gap >= 10 ? 63 : 0) << gap;
        EXPECT_EQ(column(hf, 0, 0)[1].area, 63);
    }
}

TEST(Heightfield, WalkableMarkingFollowsSlopeAndWinding)
{
    const float limit = 0.70710677f; // cos 45
    auto tilted = [](float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        // Rises along +z; counter-clockwise seen from above (+y).
        return std::vector<glm::vec3>{{0, 0, 0}, {0, std::sin(r), std::cos(r)}, {1, 0, 0}};
    };
    auto t40 = tilted(40), t50 = tilted(50);
    EXPECT_TRUE(nav::is_walkable_triangle(t40[0], t40[1], t40[2], limit));
    EXPECT_FALSE(nav::is_walkable_triangle(t50[0], t50[1], t50[2], limit));
    EXPECT_FALSE(nav::is_walkable_triangle(t40[0], t40[2], t40[1], limit));          // facing down
    EXPECT_FALSE(nav::is_walkable_triangle({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, limit)); // degenerate
}

} // namespace
