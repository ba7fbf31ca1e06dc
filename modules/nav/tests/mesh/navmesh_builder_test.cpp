#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "nav/navmesh/navmesh_pathfinder.hpp"

namespace nav {
namespace {

// A 40 m x 30 m floor (world space, z up) with a raised block in its middle: several regions and
// a detail surface that climbs.
struct Scene {
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
};

void add_quad(Scene& s, float x0, float y0, float x1, float y1, float z)
{
    const std::int32_t b = std::int32_t(s.vertices.size() / 3);
    s.vertices.insert(s.vertices.end(), {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z});
    s.indices.insert(s.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
}

Scene floor_with_block()
{
    Scene s;
    add_quad(s, 0, 0, 40, 30, 0);
    add_quad(s, 15, 10, 25, 20, 0.3f);
    return s;
}

NavmeshSettings settings_at(float cell)
{
    NavmeshSettings s;
    s.cell_size = cell;
    s.cell_height = 0.1f;
    return s;
}

template <class T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool same_navmesh(const NavmeshData& a, const NavmeshData& b)
{
    return same_bytes(a.vertices, b.vertices) && same_bytes(a.polygons, b.polygons) && same_bytes(a.tree, b.tree) &&
        same_bytes(a.detail_meshes, b.detail_meshes) && same_bytes(a.detail_vertices, b.detail_vertices) &&
        same_bytes(a.detail_triangles, b.detail_triangles);
}

NavmeshBuildResult build_with(NavmeshBuilder& builder, const Scene& s, float cell)
{
    return builder.build(s.vertices.data(), s.vertices.size(), s.indices.data(), s.indices.size(), nullptr, 0, nullptr,
                         settings_at(cell));
}

// The builder's arena is laid out anew by every build: it gives the same bytes as a build of its
// own, in any order of builds, holds nothing between builds, and a repeated build reaches no
// further into it than the first.
TEST(NavmeshBuilder, BuildsInARowMatchSingleBuildsAndReuseTheArena)
{
    const Scene scene = floor_with_block();
    const float cells[] = {0.1f, 0.5f, 0.2f, 0.1f};
    NavmeshBuilder builder;
    std::size_t committed_after_first = 0;
    for (std::size_t k = 0; k < std::size(cells); ++k) {
        const NavmeshBuildResult alone =
            build_navmesh(scene.vertices.data(), scene.vertices.size(), scene.indices.data(), scene.indices.size(),
                          nullptr, 0, nullptr, settings_at(cells[k]));
        const NavmeshBuildResult in_row = build_with(builder, scene, cells[k]);
        ASSERT_TRUE(alone.error.empty()) << alone.error;
        ASSERT_TRUE(in_row.error.empty()) << in_row.error;
        ASSERT_FALSE(in_row.data.polygons.empty());
        EXPECT_TRUE(same_navmesh(alone.data, in_row.data)) << "cell " << cells[k];
        EXPECT_EQ(alone.debug_lines.size(), in_row.debug_lines.size());
        EXPECT_EQ(builder.arena().live_bytes(), 0u);
        if (k == 0)
            committed_after_first = builder.arena().committed_bytes();
    }
    // The finest build's arrays are large enough for the arena, which the later ones reused.
    EXPECT_GT(committed_after_first, 0u);
    EXPECT_EQ(builder.arena().committed_bytes(), committed_after_first);
}

// A stage that throws leaves the builder's arena empty, and the next build is as a first one.
TEST(NavmeshBuilder, ABuildThatThrowsLeavesTheArenaEmpty)
{
    Scene stacked;
    for (int k = 0; k < 300; ++k)
        add_quad(stacked, 0, 0, 20, 20, 3.0f * float(k)); // one column holds 300 floors
    NavmeshBuilder builder;
    EXPECT_THROW(build_with(builder, stacked, 0.3f), std::runtime_error);
    EXPECT_EQ(builder.arena().live_bytes(), 0u);
    EXPECT_GT(builder.arena().committed_bytes(), 0u); // the failed build did use the arena

    const Scene scene = floor_with_block();
    const NavmeshBuildResult after = build_with(builder, scene, 0.2f);
    const NavmeshBuildResult alone = build_navmesh(scene.vertices.data(), scene.vertices.size(), scene.indices.data(),
                                                   scene.indices.size(), nullptr, 0, nullptr, settings_at(0.2f));
    ASSERT_TRUE(after.error.empty()) << after.error;
    EXPECT_TRUE(same_navmesh(after.data, alone.data));
}

} // namespace
} // namespace nav
