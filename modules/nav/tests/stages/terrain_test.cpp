/*
 * Runs one real terrain mesh through the navigation stages once and checks the results against the
 * agent's limits. The suite setup rasterizes and filters the triangles, builds the compact field,
 * erodes it, splits it into regions and traces contours; each stage works on what the one before
 * left behind. The tests share those results through static members and only read them. Two
 * helpers connect world positions to the grid: one finds the floor at a point, the other floods
 * outwards from a floor along the links.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "helpers.hpp"
#include "nav/stages/compact_heightfield.hpp"
#include "nav/stages/contours.hpp"
#include "nav/stages/heightfield.hpp"
#include "nav/stages/regions.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/inputs/settings.hpp"
#include "test_paths.hpp"

namespace {

// The benchmark terrain through every stage up to contours, at a coarse cell for speed.
class Terrain : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto bytes = nav_stages_test::read_file(test_paths::source_dir() + "/data/meshes/nav_test.glb");
        std::vector<float> world;
        std::vector<std::int32_t> indices;
        std::string error;
        ASSERT_TRUE(nav::read_glb_triangles(bytes.data(), bytes.size(), world, indices, error)) << error;
        // World z up to navigation y up: (x, y, z) -> (x, z, -y).
        std::vector<float> v(world.size());
        // The box starts inside out, so the first vertex sets both corners.
        glm::vec3 lo(1e30f), hi(-1e30f);
        for (std::size_t i = 0; i < world.size(); i += 3) {
            const glm::vec3 p(world[i], world[i + 2], -world[i + 1]);
            v[i] = p.x, v[i + 1] = p.y, v[i + 2] = p.z;
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        nav::NavmeshSettings s;
        s.cell_size = 0.5f;
        s.cell_height = 0.2f;
        // At this cell size the limits are 10 height steps of headroom, 4 steps of climb (0.9 /
        // 0.2 = 4.5, rounded down) and a radius of 2 cells (0.6 / 0.5 = 1.2, rounded up).
        params_ = nav::derive_build_params(s);
        nav::GridBox box{lo, hi};
        box_ = box;
        nav::Heightfield hf(box, s.cell_size, s.cell_height);
        nav::rasterize_triangles(hf, v.data(), v.size() / 3, indices.data(), indices.size() / 3, nullptr, 0,
                                 params_.walkable_slope_cos, params_.walkable_climb);
        // The filters change the heightfield in place, so they have to finish before the compact
        // field is built from it.
        hf.lift_climbable_spans(params_.walkable_climb);
        hf.clear_ledge_spans(params_.walkable_height, params_.walkable_climb);
        hf.clear_low_spans(params_.walkable_height);
        compact_field_ = new nav::CompactHeightfield;
        nav::build_compact_heightfield(*compact_field_, hf, params_.walkable_height, params_.walkable_climb);
        // Erosion comes before the distance field and the regions so that both are computed on the
        // floor left to the agent's centre.
        nav::erode_by_radius(*compact_field_, params_.walkable_radius);
        nav::build_distance_field(*compact_field_);
        nav::build_regions(*compact_field_, 0, params_.min_region_area, params_.merge_region_area);
        contour_set_ = new nav::ContourSet;
        nav::build_contours(*contour_set_, *compact_field_, params_.max_simplification_error, params_.max_edge_len);
    }
    static void TearDownTestSuite()
    {
        delete compact_field_;
        delete contour_set_;
        // Cleared so that no stale pointer outlives the suite, for instance when the tests are
        // repeated in one process.
        compact_field_ = nullptr;
        contour_set_ = nullptr;
    }

    static nav::NavmeshBuildParams params_;
    static nav::GridBox box_;

    // The walkable floor of the column under world point (x, y) nearest to world height h, or -1
    // when that column has no walkable floor within half a metre of h.
    static std::int64_t floor_at(float x, float y, float h)
    {
        // World y is negated because navigation z is -y: world y = -29 lies at z = 29. The indices
        // are not checked against the grid, so the point must lie inside the terrain's box.
        const nav::CompactHeightfield& compact_field = *compact_field_;
        const int cx = int((x - box_.min.x) / compact_field.cell_size),
                  cz = int((-y - box_.min.z) / compact_field.cell_size);
        const nav::CompactCell& c = compact_field.cell(cx, cz);
        // A column's spans are stored side by side from index on. The scan returns the first
        // walkable one in range.
        for (std::uint32_t i = c.index; i < c.index + c.count; ++i) {
            // Span heights are whole steps above the bottom of the box; this turns them back into
            // metres for the comparison with h.
            const float fy = box_.min.y + float(compact_field.spans[i].y) * compact_field.cell_height;
            if (compact_field.areas[i] != 0 && std::abs(fy - h) < 0.5f)
                return i;
        }
        return -1;
    }
    // Floors an agent reaches from floor `from` over the links.
    static std::vector<bool> reachable(std::uint32_t from)
    {
        const nav::CompactHeightfield& compact_field = *compact_field_;
        std::vector<bool> seen(compact_field.spans.size(), false);
        // Spans do not store their position, yet neighbour() needs x and z, so the column of each
        // span is recorded up front as x + z * width. With a width of 200, column 605 decodes to x
        // = 5, z = 3.
        std::vector<std::uint32_t> column(compact_field.spans.size());
        compact_field.for_each_span(
            [&](int x, int z, std::uint32_t i) { column[i] = std::uint32_t(x + z * compact_field.width); });
        std::vector<std::uint32_t> stack{from};
        seen[from] = true;
        while (!stack.empty()) {
            const std::uint32_t i = stack.back();
            stack.pop_back();
            const int x = int(column[i] % std::uint32_t(compact_field.width)),
                      z = int(column[i] / std::uint32_t(compact_field.width));
            for (int d = 0; d < 4; ++d) {
                // This test must come first: neighbour() is only meaningful for a direction that
                // has a link.
                if (compact_field.spans[i].connection(d) == nav::not_connected)
                    continue;
                const std::uint32_t j = compact_field.neighbour(x, z, i, d);
                // A link alone is not enough; spans with area 0 are not entered.
                if (compact_field.areas[j] == 0 || seen[j])
                    continue;
                // Marked when pushed, not when popped, so a floor enters the stack at most once
                // and loops in the links end.
                seen[j] = true;
                stack.push_back(j);
            }
        }
        return seen;
    }
    static nav::CompactHeightfield* compact_field_;
    static nav::ContourSet* contour_set_;
};

nav::NavmeshBuildParams Terrain::params_;
nav::GridBox Terrain::box_;
nav::CompactHeightfield* Terrain::compact_field_ = nullptr;
nav::ContourSet* Terrain::contour_set_ = nullptr;

TEST_F(Terrain, WalkableFloorsLinkOnlyWithinClimbAndClearance)
{
    const nav::CompactHeightfield& compact_field = *compact_field_;
    // A lower bound on the size keeps the loops below from passing on an almost empty field.
    ASSERT_GT(compact_field.spans.size(), 10000u);
    std::size_t stacked_columns = 0;
    for (const nav::CompactCell& c : compact_field.cells)
        stacked_columns += c.count >= 2;
    EXPECT_GT(stacked_columns, 0u); // the bridge deck over the floor beneath it
    std::size_t links = 0;
    compact_field.for_each_span([&](int x, int z, std::uint32_t i) {
        const nav::CompactSpan& s = compact_field.spans[i];
        for (int d = 0; d < 4; ++d) {
            if (s.connection(d) == nav::not_connected)
                continue;
            const std::uint32_t j = compact_field.neighbour(x, z, i, d);
            const nav::CompactSpan& n = compact_field.spans[j];
            ++links;
            // Four steps of 0.2 m, so linked floors differ by at most 0.8 m.
            EXPECT_LE(std::abs(int(n.y) - int(s.y)), params_.walkable_climb);
            // The opening shared by both columns runs from the higher floor to the lower ceiling.
            // Floors at 10 and 13 with clearances 12 and 20 share 22 - 13 = 9 steps, which is less
            // than the 10 required, so they must not be linked.
            EXPECT_GE(std::min(s.y + s.clearance, n.y + n.clearance) - std::max(s.y, n.y), params_.walkable_height);
            // Links are mutual.
            const int back = (d + 2) & 3;
            // Opposite directions are two apart modulo 4, so direction 3 comes back as 1. The
            // assertion guards the neighbour() call below, which needs an existing link.
            ASSERT_NE(n.connection(back), nav::not_connected);
            EXPECT_EQ(compact_field.neighbour(x + nav::dir_dx[d], z + nav::dir_dz[d], j, back), i);
        }
    });
    // Links are counted once from each end, so this asks for more than one outgoing link per floor
    // on average.
    EXPECT_GT(links, compact_field.spans.size());
}

TEST_F(Terrain, RegionIdsRunFromOneWithoutGaps)
{
    const nav::CompactHeightfield& compact_field = *compact_field_;
    ASSERT_GT(compact_field.max_regions, 1);
    std::set<int> used;
    for (std::size_t i = 0; i < compact_field.regions.size(); ++i) {
        if (compact_field.areas[i] == 0) {
            EXPECT_EQ(compact_field.regions[i], 0);
        }
        // Zero means no region and is left out of the set; a walkable floor may carry it too.
        if (compact_field.regions[i] != 0)
            used.insert(compact_field.regions[i]);
    }
    // The count, the lowest and the highest id together rule out gaps: ids {1, 2, 4} start at 1
    // but have a count of 3 and a maximum of 4.
    EXPECT_EQ(int(used.size()), compact_field.max_regions);
    EXPECT_EQ(*used.begin(), 1);
    EXPECT_EQ(*used.rbegin(), compact_field.max_regions);
}

TEST_F(Terrain, FeaturesAreReachableExactlyWhereTheLimitsAllow)
{
    const std::int64_t ground = floor_at(-30.0f, -29.0f, 0.0f);
    ASSERT_GE(ground, 0);
    const std::vector<bool> reach = reachable(std::uint32_t(ground));
    // Positions are in world coordinates, and h picks the floor when several share a column, as
    // with the bridge deck at 2.5 and the ground below it at 0. The expected answers follow from
    // the limits: 45 degrees of slope lies between the 42 and 48 degree ramps, and 0.8 m is 4
    // steps of climb where 1.0 m is 5.
    struct Feature {
        const char* what;
        float x, y, h;
        bool reachable;
    } features[] = {
        {"platform of the 42 degree ramp", -44.0f, -41.2f, 3.0f, true},
        {"platform of the 48 degree ramp", -38.0f, -41.8f, 3.0f, false},
        {"platform of the 57 degree ramp", -32.0f, -42.55f, 3.0f, false},
        {"0.5 m step", -44.0f, -34.0f, 0.5f, true},
        {"0.8 m step", -38.0f, -34.0f, 0.8f, true},
        {"1.0 m step", -32.0f, -34.0f, 1.0f, false},
        {"1.3 m step", -26.0f, -34.0f, 1.3f, false},
        {"bridge deck", -30.0f, -24.0f, 2.5f, true},
        {"ground under the bridge", -30.0f, -24.0f, 0.0f, true},
        {"top of the low slab", -10.0f, -16.0f, 1.6f, false},
        {"plateau", 27.0f, -33.0f, 0.0f, false},
    };
    for (const Feature& f : features) {
        float h = f.h;
        if (f.x == 27.0f) { // the plateau's top: the highest floor of its column
            const nav::CompactCell& c = compact_field_->cell(int((f.x - box_.min.x) / compact_field_->cell_size),
                                                             int((-f.y - box_.min.z) / compact_field_->cell_size));
            // An empty column would make count - 1 point at a span of another column.
            ASSERT_GT(c.count, 0);
            h = box_.min.y + float(compact_field_->spans[c.index + c.count - 1].y) * compact_field_->cell_height;
            // Shows that the floor found is the raised top and not the ground around it.
            EXPECT_GT(h, 8.0f);
        }
        const std::int64_t floor = floor_at(f.x, f.y, h);
        // Must stop here on -1, which would become a huge index in the next line.
        ASSERT_GE(floor, 0) << f.what;
        EXPECT_EQ(reach[std::size_t(floor)], f.reachable) << f.what;
    }
    // Too low to walk under: no floor on the ground beneath the slab.
    EXPECT_LT(floor_at(-10.0f, -16.0f, 0.0f), 0);
}

// Twice the signed area of the triangle a, b, c in the xz plane; the sign tells on which side of
// the line ab the point c lies, and 0 means on it. For (0, 0), (4, 0), (0, 3) it is 4 * 3 - 0 =
// 12. The products are taken in 64 bits so that large coordinates do not overflow.
std::int64_t orient(const nav::ContourVertex& a, const nav::ContourVertex& b, const nav::ContourVertex& c)
{
    return std::int64_t(b.x - a.x) * (c.z - a.z) - std::int64_t(c.x - a.x) * (b.z - a.z);
}

// True when each segment has its ends strictly on both sides of the other. For (0,0)-(4,4) and
// (0,4)-(4,0) the four values are 16, -16, -16, 16, so they cross. Touching at an end or
// overlapping along one line gives a zero and does not count.
bool cross_properly(const nav::ContourVertex& a, const nav::ContourVertex& b, const nav::ContourVertex& c,
                    const nav::ContourVertex& d)
{
    const auto o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

TEST_F(Terrain, ContoursAreClosedAndDoNotCrossThemselves)
{
    const nav::ContourSet& contour_set = *contour_set_;
    ASSERT_GT(contour_set.contours.size(), 1u);
    std::size_t checked = 0;
    for (const nav::Contour& c : contour_set.contours) {
        // The traced outline is a closed chain of unit steps along cell edges.
        const auto& raw = c.raw_vertices;
        ASSERT_GE(raw.size(), 3u);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const auto& a = raw[i];
            // The modulo joins the last vertex to the first, so the closing step is checked as
            // well.
            const auto& b = raw[(i + 1) % raw.size()];
            EXPECT_LE(std::abs(a.x - b.x) + std::abs(a.z - b.z), 1) << "region " << c.region;
        }
        EXPECT_GE(c.region, 1);
        EXPECT_LE(c.region, compact_field_->max_regions);
        const auto& v = c.vertices;
        if (v.empty())
            continue; // a hole joined into its outline
        ASSERT_GE(v.size(), 3u);
        // Compares each pair of edges that share no vertex, hence the start at i + 2. With five
        // vertices the pairs are 0-2, 0-3, 1-3, 1-4 and 2-4.
        for (std::size_t i = 0; i < v.size(); ++i)
            for (std::size_t j = i + 2; j < v.size(); ++j) {
                // The last edge ends at vertex 0, where edge 0 starts, so these two are neighbours
                // as well.
                if (i == 0 && j == v.size() - 1)
                    continue;
                const auto& a = v[i];
                const auto& b = v[(i + 1) % v.size()];
                const auto& p = v[j];
                const auto& q = v[(j + 1) % v.size()];
                EXPECT_FALSE(cross_properly(a, b, p, q)) << "region " << c.region << " edges " << i << ", " << j;
            }
        ++checked;
        for (const auto& p : v) {
            EXPECT_GE(p.x, 0);
            // Vertices sit on cell corners, so a grid 10 cells wide has x values from 0 to 10 and
            // the upper bound is included.
            EXPECT_LE(p.x, int(contour_set.width));
            EXPECT_GE(p.z, 0);
            EXPECT_LE(p.z, int(contour_set.height));
        }
    }
    EXPECT_GT(checked, 1u);
}

} // namespace
