#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "nav/inputs/mesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "test_paths.hpp"

namespace nav {
namespace {

// Samples on a polygon's edge count as inside it.
constexpr float edge_tolerance = 0.005f;
constexpr float sample_step = 0.05f;

float cross_xz(const glm::vec3& a, const glm::vec3& b, const glm::vec3& p)
{
    return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
}

// Whether p lies over the polygon in the x-z plane: on the inner side of every edge line, or
// within the tolerance of it; the polygon's own turning sense tells which side is inner.
bool over_polygon(const NavmeshData& d, const NavmeshPolygon& poly, const glm::vec3& p)
{
    const glm::vec3 first = d.vertex(poly.vertices[0]);
    float turning = 0.0f;
    for (int k = 1; k + 1 < poly.vertex_count; ++k)
        turning += cross_xz(first, d.vertex(poly.vertices[k]), d.vertex(poly.vertices[k + 1]));
    const float sense = turning > 0.0f ? -1.0f : 1.0f;
    for (int k = 0; k < poly.vertex_count; ++k) {
        const glm::vec3 a = d.vertex(poly.vertices[k]), b = d.vertex(poly.vertices[(k + 1) % poly.vertex_count]);
        const float length = std::hypot(b.x - a.x, b.z - a.z);
        if (length > 0.0f && sense * cross_xz(a, b, p) / length > edge_tolerance)
            return false;
    }
    return true;
}

// The first sample of the path that lies over none of the corridor's polygons: those are the
// walkable surface the path is meant to follow, so on terrain and stacked floors alike a sample
// outside them is off the navmesh. Nothing when every sample is over one.
std::optional<glm::vec3> first_sample_off(const NavmeshData& d, const std::vector<glm::vec3>& path,
                                          const std::vector<PolygonRef>& corridor)
{
    for (std::size_t k = 1; k < path.size(); ++k) {
        const glm::vec3 a = path[k - 1], b = path[k];
        const int samples = 1 + int(std::hypot(b.x - a.x, b.z - a.z) / sample_step);
        for (int t = 0; t <= samples; ++t) {
            const glm::vec3 p = a + (b - a) * (float(t) / float(samples));
            if (std::none_of(corridor.begin(), corridor.end(),
                             [&](PolygonRef r) { return over_polygon(d, d.polygons[r - 1], p); }))
                return p;
        }
    }
    return std::nullopt;
}

std::vector<glm::vec3> read_points(const std::string& path)
{
    std::vector<glm::vec3> points;
    std::ifstream in(path);
    float x, y, z;
    while (in >> x >> y >> z)
        points.emplace_back(x, y, z);
    return points;
}

// Every path between every pair of the terrain path benchmark's points, at two cell sizes of that
// benchmark: each segment, sampled every few centimetres, stays over the navmesh.
TEST(PathOnNavmesh, TerrainPathsNeverLeaveTheNavmesh)
{
    std::ifstream in(test_paths::source_dir() + "/data/meshes/nav_test.glb", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    std::string error;
    ASSERT_TRUE(read_glb_triangles(bytes.data(), bytes.size(), vertices, indices, error)) << error;
    const std::vector<glm::vec3> points = read_points(test_paths::source_dir() + "/data/navmesh_points.txt");
    ASSERT_GE(points.size(), 30u);

    for (const float cell : {0.5f, 0.3f}) {
        NavmeshSettings s;
        s.cell_size = cell;
        s.cell_height = 0.1f;
        s.agent_climb = 2.0f;
        s.walkable_slope_angle = 60.0f;
        NavmeshPathfinder pathfinder;
        pathfinder.generate(vertices, indices, s);
        const NavmeshData& d = pathfinder.navmesh_data();
        std::size_t found = 0, leaving = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            for (std::size_t j = i + 1; j < points.size(); ++j) {
                std::vector<PolygonRef> corridor;
                const std::vector<glm::vec3> path =
                    find_navmesh_path(d, to_navigation_space(points[i]), to_navigation_space(points[j]),
                                      default_area_filter(), &corridor);
                // The pathfinder's own answer is this path, in world space.
                const std::vector<glm::vec3> world = pathfinder.find_path(points[i], points[j]);
                ASSERT_EQ(world.size(), path.size());
                for (std::size_t k = 0; k < path.size(); ++k)
                    EXPECT_EQ(world[k], to_world_space(path[k]));
                if (path.empty())
                    continue;
                ++found;
                if (const std::optional<glm::vec3> off = first_sample_off(d, path, corridor)) {
                    ++leaving;
                    ADD_FAILURE() << "cell " << cell << ": path " << i << " -> " << j << " leaves the navmesh at ("
                                  << off->x << ", " << off->y << ", " << off->z << ")";
                }
            }
        // Most pairs of the benchmark are connected; a check over a handful would prove little.
        EXPECT_GT(found, points.size() * (points.size() - 1) / 4) << "cell " << cell;
        EXPECT_EQ(leaving, 0u) << "cell " << cell << ": of " << found << " paths";
    }
}

} // namespace
} // namespace nav
