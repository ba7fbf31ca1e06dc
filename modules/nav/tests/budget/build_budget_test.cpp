#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/common.hpp>

#include "allocation_limit.hpp"
#include "nav/stages/heightfield.hpp"
#include "nav/stages/span_estimate.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"

namespace nav {
namespace {

struct Geometry {
    std::vector<float> vertices; // world space, z up
    std::vector<std::int32_t> indices;
};

// `floors` squares of side `side` stacked `gap` apart: the small file that asks for the most spans.
Geometry stacked_floors(int floors, float side, float gap = 3.0f)
{
    Geometry g;
    for (int k = 0; k < floors; ++k) {
        const float z = float(k) * gap;
        const std::int32_t b = std::int32_t(g.vertices.size() / 3);
        g.vertices.insert(g.vertices.end(), {0, 0, z, side, 0, z, side, side, z, 0, side, z});
        g.indices.insert(g.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    return g;
}

// A walkway ramp and a steep wall beside it, to estimate triangles that are not axis-aligned.
Geometry slanted()
{
    Geometry g;
    g.vertices = {0, 0, 0, 17.3f, 2.1f, 4.0f, 3.7f, 11.9f, 1.5f, 5, 5, 0, 5, 5, 9, 12.2f, 1.4f, 9};
    g.indices = {0, 1, 2, 3, 4, 5};
    return g;
}

std::string build_error(const Geometry& g, const NavmeshSettings& s)
{
    return build_navmesh(g.vertices.data(), g.vertices.size(), g.indices.data(), g.indices.size(), nullptr, 0, nullptr,
                         s)
        .error;
}

std::size_t path_length(const NavmeshPathfinder& p) { return p.find_path({1, 1, 0}, {8, 8, 0}).size(); }

// The estimate is an upper bound of what rasterising makes, and not a loose one.
TEST(BuildBudget, SpanEstimateBoundsTheRasterisedSpans)
{
    struct Case {
        const char* name;
        Geometry geometry;
        float cell_size;
    };
    const Case cases[] = {
        {"one floor", stacked_floors(1, 10.0f), 0.3f},
        {"five floors", stacked_floors(5, 7.0f), 0.25f},
        {"slanted triangles", slanted(), 0.2f},
        {"slanted triangles, coarse cells", slanted(), 1.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> nav;
        GridBox box;
        box.min = glm::vec3(1e30f);
        box.max = glm::vec3(-1e30f);
        for (std::size_t i = 0; i < c.geometry.vertices.size(); i += 3) {
            const glm::vec3 p =
                to_navigation_space({c.geometry.vertices[i], c.geometry.vertices[i + 1], c.geometry.vertices[i + 2]});
            nav.insert(nav.end(), {p.x, p.y, p.z});
            box.min = glm::min(box.min, p);
            box.max = glm::max(box.max, p);
        }
        // Merging off (threshold below any gap) and no two triangles in one column and layer
        // but the halves of a square: every span rasterising makes stays in the pool.
        Heightfield hf(box, c.cell_size, 0.1f);
        rasterize_triangles(hf, nav.data(), nav.size() / 3, c.geometry.indices.data(), c.geometry.indices.size() / 3,
                            nullptr, 0, 0.0f, -1);
        const std::uint64_t estimate =
            estimate_spans(nav.data(), c.geometry.indices.data(), c.geometry.indices.size() / 3, box, c.cell_size);
        EXPECT_GE(estimate, hf.span_pool.size()) << c.name;
        EXPECT_LE(estimate, 3 * hf.span_pool.size()) << c.name;
    }
}

TEST(BuildBudget, StackedFloorsPastTheBudgetAreRefusedBeforeRasterising)
{
    // Twenty 600 m floors: a 1.2 KB mesh that used to take gigabytes.
    const std::string error = build_error(stacked_floors(20, 600.0f), NavmeshSettings{});
    EXPECT_EQ(error.rfind("The build would hold about ", 0), 0u) << error;
    EXPECT_NE(error.find("more than its budget of 1024 MiB."), std::string::npos) << error;

    // The budget is a setting: the same small build passes or fails by it.
    NavmeshSettings tight;
    tight.max_build_mib = 0.0625f;
    EXPECT_EQ(build_error(stacked_floors(2, 10.0f), NavmeshSettings{}), "");
    EXPECT_EQ(build_error(stacked_floors(2, 10.0f), tight).rfind("The build would hold about ", 0), 0u);
}

TEST(BuildBudget, RefusedBuildKeepsThePreviousNavmesh)
{
    NavmeshPathfinder p;
    const Geometry small = stacked_floors(1, 10.0f);
    p.generate(small.vertices, small.indices, NavmeshSettings{});
    ASSERT_EQ(path_length(p), 2u);
    const std::size_t polygons = p.navmesh_data().polygons.size();

    const Geometry bomb = stacked_floors(20, 2000.0f);
    testing::internal::CaptureStderr();
    p.generate(bomb.vertices, bomb.indices, NavmeshSettings{});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[NavmeshPathfinder] The build would hold about ", 0), 0u) << err;
    EXPECT_EQ(p.navmesh_data().polygons.size(), polygons);
    EXPECT_EQ(path_length(p), 2u);
}

TEST(BuildBudget, OutOfMemoryInsideABuildIsItsError)
{
    NavmeshPathfinder p;
    const Geometry small = stacked_floors(1, 10.0f);
    p.generate(small.vertices, small.indices, NavmeshSettings{});
    ASSERT_EQ(path_length(p), 2u);

    // Within the budget, but the grid's first arrays do not fit a heap that is out of room.
    const Geometry wide = stacked_floors(1, 200.0f);
    NavmeshSettings fine;
    fine.cell_size = 0.1f;
    {
        test::AllocationLimit limit(8u << 20);
        EXPECT_EQ(build_error(wide, fine).rfind("Out of memory building the navmesh (", 0), 0u);
        testing::internal::CaptureStderr();
        p.generate(wide.vertices, wide.indices, fine);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("[NavmeshPathfinder] Out of memory building the navmesh (", 0), 0u) << err;
    }
    EXPECT_EQ(path_length(p), 2u);
}

} // namespace
} // namespace nav
