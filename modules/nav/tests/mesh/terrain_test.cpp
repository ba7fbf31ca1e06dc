/*
 * Builds a navmesh from a terrain model file and checks it against that same model. The fixture
 * generates the mesh once and its tests share it, comparing polygon shape, detail heights, paths
 * and concurrent queries with measurements made here. SurfaceLookup supplies the input height at a
 * point, and endpoint_pairs supplies start and end points known to be connected. Checks run in
 * navigation space, while the loaded triangles and the pathfinder's find_path use world space, so
 * points are converted between the two.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "nav/inputs/mesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/navmesh/path_search.hpp"
#include "test_paths.hpp"

namespace nav {
namespace {

struct Terrain {
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
};

Terrain load_terrain()
{
    Terrain t;
    std::ifstream in(test_paths::source_dir() + "/data/meshes/nav_test.glb", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    // EXPECT and not ASSERT, because a fatal check cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(read_glb_triangles(bytes.data(), bytes.size(), t.vertices, t.indices, error)) << error;
    return t;
}

// Twice the signed area in x/z; (0, 0), (0, 1), (1, 1) gives 0 * 1 - 1 * 1 = -1, the sign that
// navmesh polygons have.
float cross_xz(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c)
{
    return (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
}

// Heights of the input surface over a navigation-space x/z point, through a coarse bucket grid.
class SurfaceLookup {
public:
    explicit SurfaceLookup(const Terrain& t) : t_(t)
    {
        lo_ = glm::vec3(1e9f);
        hi_ = glm::vec3(-1e9f);
        for (std::size_t i = 0; i < t.vertices.size(); i += 3) {
            const glm::vec3 v = to_navigation_space({t.vertices[i], t.vertices[i + 1], t.vertices[i + 2]});
            lo_ = glm::min(lo_, v);
            hi_ = glm::max(hi_, v);
        }
        buckets_.resize(n_ * n_);
        // A triangle is entered in each bucket that its bounding box touches, so a query needs to
        // read just the bucket under its point. Buckets may list triangles that miss the point;
        // distance sorts those out.
        for (std::size_t tri = 0; tri < t.indices.size() / 3; ++tri) {
            glm::vec3 a = corner(tri, 0), b = corner(tri, 1), c = corner(tri, 2);
            const int x0 = cell(std::min({a.x, b.x, c.x}), 0), x1 = cell(std::max({a.x, b.x, c.x}), 0);
            const int z0 = cell(std::min({a.z, b.z, c.z}), 2), z1 = cell(std::max({a.z, b.z, c.z}), 2);
            for (int z = z0; z <= z1; ++z)
                for (int x = x0; x <= x1; ++x)
                    buckets_[std::size_t(x) + std::size_t(z) * n_].push_back(tri);
        }
    }
    // Smallest |surface height - y| over the triangles covering (x, z); -1 when none does.
    float distance(const glm::vec3& p) const
    {
        float best = -1.0f;
        for (std::size_t tri : buckets_[std::size_t(cell(p.x, 0)) + std::size_t(cell(p.z, 2)) * n_]) {
            const glm::vec3 a = corner(tri, 0), b = corner(tri, 1), c = corner(tri, 2);
            // Triangles seen edge-on from above have no x/z area, and the weights below divide by
            // it.
            const float w = cross_xz(a, b, c);
            if (std::fabs(w) < 1e-9f)
                continue;
            // u, v and s are the weights of a, b and c, and add up to 1. Dividing by w cancels its
            // sign, so triangles of either winding work. At the middle of edge ab they are 0.5,
            // 0.5 and 0.
            const float u = cross_xz(b, c, p) / w, v = cross_xz(c, a, p) / w, s = 1.0f - u - v;
            // The small negative margin keeps points on a shared edge from falling between two
            // triangles.
            if (u < -1e-4f || v < -1e-4f || s < -1e-4f)
                continue;
            const float d = std::fabs(a.y * u + b.y * v + c.y * s - p.y);
            if (best < 0 || d < best)
                best = d;
        }
        return best;
    }

private:
    glm::vec3 corner(std::size_t tri, int k) const
    {
        const std::size_t v = std::size_t(t_.indices[tri * 3 + std::size_t(k)]) * 3;
        return to_navigation_space({t_.vertices[v], t_.vertices[v + 1], t_.vertices[v + 2]});
    }
    // Maps a coordinate to one of 64 columns or rows. With bounds 0 and 100, x = 50 gives 50 /
    // 100.001 * 64 = 31.99, so 31. The added 1e-3 avoids dividing by zero on a flat axis, and
    // clamping sends points outside the bounds to the border buckets.
    int cell(float x, int axis) const
    {
        const int c = int((x - lo_[axis]) / (hi_[axis] - lo_[axis] + 1e-3f) * float(n_));
        return std::clamp(c, 0, int(n_) - 1);
    }
    // A reference, so the Terrain must outlive the lookup.
    const Terrain& t_;
    glm::vec3 lo_, hi_;
    std::size_t n_ = 64;
    std::vector<std::vector<std::size_t>> buckets_;
};

// Static members hold the mesh, because suite-level set-up runs once without a test object.
// Generation happens before the first test and is not repeated.
class TerrainNavmesh : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        terrain_ = new Terrain(load_terrain());
        pathfinder_ = new NavmeshPathfinder();
        NavmeshSettings s;
        s.cell_size = 0.3f;
        s.cell_height = 0.1f;
        pathfinder_->generate(terrain_->vertices, terrain_->indices, s);
    }
    static void TearDownTestSuite()
    {
        delete pathfinder_;
        delete terrain_;
    }
    static const NavmeshData& data() { return pathfinder_->navmesh_data(); }

    // Pairs of polygon centroids (navigation space) of one connected walkable area, far apart.
    static std::vector<std::pair<glm::vec3, glm::vec3>> endpoint_pairs(std::size_t count)
    {
        const NavmeshData& d = data();
        // Flood fill over neighbour links; -1 marks polygons not reached yet.
        std::vector<int> component(d.polygons.size(), -1);
        std::vector<std::size_t> sizes;
        for (std::size_t s = 0; s < d.polygons.size(); ++s) {
            if (component[s] >= 0)
                continue;
            const int id = int(sizes.size());
            sizes.push_back(0);
            std::vector<std::size_t> stack{s};
            // Marked when pushed, not when popped, so that a polygon cannot enter the stack twice.
            component[s] = id;
            while (!stack.empty()) {
                const std::size_t p = stack.back();
                stack.pop_back();
                ++sizes.back();
                for (int k = 0; k < d.polygons[p].vertex_count; ++k) {
                    const std::uint16_t n = d.polygons[p].neighbours[k];
                    // Neighbour numbers are one-based and 0 means none, so polygon 5 is stored as
                    // 6.
                    if (n && component[n - 1u] < 0) {
                        component[n - 1u] = id;
                        stack.push_back(n - 1u);
                    }
                }
            }
        }
        const int biggest = int(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
        std::vector<std::size_t> members;
        for (std::size_t p = 0; p < d.polygons.size(); ++p)
            if (component[p] == biggest)
                members.push_back(p);
        // A fixed seed and a plain remainder give the same pairs in each run; the standard fixes
        // the output of mt19937 but not that of its distributions.
        std::mt19937 rng(1234);
        // A polygon's centroid lifted onto its detail surface: a point standing on the navmesh.
        const auto point_on = [&](std::size_t polygon) {
            glm::vec3 c = polygon_centroid(d.polygons[polygon], d.vertices);
            if (const auto height = surface_height(d, std::int32_t(polygon), c))
                c.y = *height;
            return c;
        };
        std::vector<std::pair<glm::vec3, glm::vec3>> pairs;
        // Draws until count pairs are far enough apart, so the biggest component must be wider
        // than 10 units.
        while (pairs.size() < count) {
            const glm::vec3 a = point_on(members[rng() % members.size()]);
            const glm::vec3 b = point_on(members[rng() % members.size()]);
            if (glm::length(glm::vec2(a.x - b.x, a.z - b.z)) > 10.0f)
                pairs.emplace_back(a, b);
        }
        return pairs;
    }

    static Terrain* terrain_;
    static NavmeshPathfinder* pathfinder_;
};

Terrain* TerrainNavmesh::terrain_ = nullptr;
NavmeshPathfinder* TerrainNavmesh::pathfinder_ = nullptr;

TEST_F(TerrainNavmesh, PolygonsAreConvexWithSymmetricNeighbours)
{
    const NavmeshData& d = data();
    ASSERT_GT(d.polygons.size(), 50u);
    for (std::size_t i = 0; i < d.polygons.size(); ++i) {
        const NavmeshPolygon& p = d.polygons[i];
        ASSERT_GE(p.vertex_count, 3);
        ASSERT_LE(p.vertex_count, 6);
        for (int k = 0; k < p.vertex_count; ++k) {
            ASSERT_LT(p.vertices[k], d.vertices.size() / 3);
            const glm::vec3 a = d.vertex(p.vertices[k]);
            const glm::vec3 b = d.vertex(p.vertices[(k + 1) % p.vertex_count]);
            const glm::vec3 c = d.vertex(p.vertices[(k + 2) % p.vertex_count]);
            // Polygons turn the negative way; the margin allows for float rounding in straight
            // runs of corners.
            EXPECT_LE(cross_xz(a, b, c), 1e-3f) << "polygon " << i;
            const std::uint16_t n = p.neighbours[k];
            if (!n)
                continue;
            ASSERT_LE(n, d.polygons.size());
            const NavmeshPolygon& q = d.polygons[n - 1u];
            bool back = false;
            for (int m = 0; m < q.vertex_count; ++m)
                back |= q.neighbours[m] == i + 1 && q.vertices[m] == p.vertices[(k + 1) % p.vertex_count] &&
                    q.vertices[(m + 1) % q.vertex_count] == p.vertices[k];
            EXPECT_TRUE(back) << "polygon " << i << " edge " << k;
        }
    }
}

TEST_F(TerrainNavmesh, DetailVerticesLieNearTheSurface)
{
    const NavmeshData& d = data();
    const SurfaceLookup surface(*terrain_);
    std::size_t checked = 0;
    float worst = 0.0f;
    for (std::size_t p = 0; p < d.polygons.size(); ++p) {
        // Four numbers per polygon: first vertex, vertex count, first triangle, triangle count.
        const std::uint32_t* m = &d.detail_meshes[p * 4];
        ASSERT_GE(m[3], 1u);
        ASSERT_LE(m[1], 127u);
        for (std::uint32_t v = 0; v < m[1]; ++v) {
            const float* q = &d.detail_vertices[(std::size_t(m[0]) + v) * 3];
            const float dist = surface.distance({q[0], q[1], q[2]});
            if (dist < 0)
                continue;
            ++checked;
            worst = std::max(worst, dist);
            // Floor quantisation, one cell height of lift, the sample error and the contour's
            // climb-sized height steps bound the difference.
            EXPECT_LT(dist, 1.2f) << "polygon " << p << " vertex " << v;
        }
        // Triangle corners count from the polygon's own first vertex, so the limit is m[1], not
        // the size of the whole array.
        for (std::uint32_t t = 0; t < m[3]; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_LT(d.detail_triangles[(std::size_t(m[2]) + t) * 4 + std::size_t(k)], m[1]);
    }
    // Vertices without a surface above or below are skipped, so this demands that on average more
    // than one per polygon was measured.
    EXPECT_GT(checked, d.polygons.size());
    RecordProperty("worst_detail_height_error", std::to_string(worst));
}

TEST_F(TerrainNavmesh, PathsStayOnWalkablePolygonsWithinTheCorridorBound)
{
    const NavmeshData& d = data();
    const auto pairs = endpoint_pairs(40);
    const SurfaceLookup surface(*terrain_);
    std::size_t found = 0;
    for (const auto& [a, b] : pairs) {
        const std::vector<glm::vec3> path = find_navmesh_path(d, a, b, default_area_filter());
        if (path.empty())
            continue; // the corridor limit of 256 polygons can cut very long ones
        ++found;
        ASSERT_GE(path.size(), 2u);
        // Ends standing on the navmesh stay where they are.
        EXPECT_FLOAT_EQ(path.front().x, a.x);
        EXPECT_FLOAT_EQ(path.front().z, a.z);
        EXPECT_NEAR(path.front().y, a.y, 1e-4f);
        EXPECT_FLOAT_EQ(path.back().x, b.x);
        EXPECT_FLOAT_EQ(path.back().z, b.z);
        // Every corner lies over (or on the edge of) a walkable polygon and near the input surface.
        for (const glm::vec3& p : path) {
            bool on = false;
            for (const NavmeshPolygon& poly : d.polygons) {
                if (!passes(default_area_filter(), poly.flags))
                    continue;
                bool inside = true;
                for (int k = 0; k < poly.vertex_count && inside; ++k) {
                    const glm::vec3 u = d.vertex(poly.vertices[k]),
                                    w = d.vertex(poly.vertices[(k + 1) % poly.vertex_count]);
                    inside = cross_xz(u, w, p) <= 1e-3f;
                }
                // The detail surface under the polygon decides the height, checked against the input below.
                if (inside && surface_height(d, std::int32_t(&poly - d.polygons.data()), p).has_value()) {
                    on = true;
                    break;
                }
            }
            EXPECT_TRUE(on) << p.x << " " << p.y << " " << p.z;
            const float dist = surface.distance(p);
            // A corner off the input gives -1, which the upper limit alone would let through.
            EXPECT_GE(dist, 0.0f);
            EXPECT_LT(dist, 1.2f) << p.x << " " << p.y << " " << p.z;
        }
        // The string-pulled path is no longer than the walk through the portal mid points,
        // and no shorter than the straight line.
        NavmeshQuery q;
        q.init(d);
        PolygonRef c[256];
        std::int32_t n = 0;
        // The corridor is searched again here, since find_navmesh_path returns corners, not
        // polygons. The limit of 256 is the size of c.
        ASSERT_TRUE(polygon_path(&d, q.nearest_polygon(a, {2, 4, 2}, default_area_filter()),
                                 q.nearest_polygon(b, {2, 4, 2}, default_area_filter()), a, b, default_area_filter(), c,
                                 n, 256));
        float bound = 0.0f;
        glm::vec2 prev(a.x, a.z);
        // n polygons have n - 1 portals between them: three polygons give two mid points and three
        // legs. The walk through mid points stays in the corridor, and a pulled path is the
        // shortest one there, so it cannot be longer.
        for (int i = 0; i + 1 < n; ++i) {
            // portal_edge takes a zero-based index first and a one-based reference second.
            const auto portal = portal_edge(d, std::int32_t(c[i]) - 1, c[i + 1]);
            ASSERT_TRUE(portal.has_value());
            const glm::vec2 mid((portal->first.x + portal->second.x) * 0.5f,
                                (portal->first.z + portal->second.z) * 0.5f);
            bound += glm::length(mid - prev);
            prev = mid;
        }
        bound += glm::length(glm::vec2(b.x, b.z) - prev);
        float length = 0.0f;
        for (std::size_t i = 1; i < path.size(); ++i)
            length += glm::length(glm::vec2(path[i].x - path[i - 1].x, path[i].z - path[i - 1].z));
        EXPECT_LE(length, bound + 1e-3f);
        EXPECT_GE(length, glm::length(glm::vec2(b.x - a.x, b.z - a.z)) - 1e-3f);
    }
    // Empty paths are skipped above, so at least 30 of the 40 must be found.
    EXPECT_GE(found, pairs.size() * 3 / 4);
}

TEST_F(TerrainNavmesh, ConcurrentQueriesAgreeWithSerialOnes)
{
    const auto pairs = endpoint_pairs(64);
    // Serial answers come first and are the reference. find_path takes world space, hence the
    // conversion.
    std::vector<std::vector<glm::vec3>> expected;
    for (const auto& [a, b] : pairs)
        expected.push_back(pathfinder_->find_path(to_world_space(a), to_world_space(b)));
    // One counter per thread, so none is written by two threads; they are read after the joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Thread t starts at pair t and steps by 2, so threads of equal parity repeat each
            // other's queries: threads 0, 2, 4 and 6 share the even pairs from 6 on.
            for (int round = 0; round < 3; ++round)
                for (std::size_t i = std::size_t(t); i < pairs.size(); i += 2) {
                    const auto path =
                        pathfinder_->find_path(to_world_space(pairs[i].first), to_world_space(pairs[i].second));
                    if (path != expected[i])
                        ++mismatches[std::size_t(t)];
                }
        });
    for (std::thread& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

TEST(TerrainGeometry, BrokenIndicesFromMeshDataAreRefused)
{
    Terrain t = load_terrain();
    ASSERT_FALSE(t.indices.empty());
    // Valid indices end at the vertex count minus one, so the count itself is the smallest bad
    // value: with 100 vertices, 100. Placed halfway, it sits among valid triangles.
    t.indices[t.indices.size() / 2] = std::int32_t(t.vertices.size() / 3);
    NavmeshPathfinder p;
    // Standard error is captured around generate, as the refusal shows up as a message and an
    // empty mesh rather than an exception.
    testing::internal::CaptureStderr();
    p.generate(t.vertices, t.indices, NavmeshSettings{});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[NavmeshPathfinder] Index"), std::string::npos);
    EXPECT_TRUE(p.navmesh_data().polygons.empty());
}

} // namespace
} // namespace nav
