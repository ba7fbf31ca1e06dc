// Path queries on the benchmark terrain's navmesh at cell size 0.3: 10,000 queries between fixed
// pseudo-random walkable points, through the pathfinder's world-space find_path (fastest of three
// rounds). Prints one result line ("nav_query queries=... found=... us_per_query=... mean_length=...").
// With --points=FILE it searches every pair of that point list (three numbers a point) instead,
// at each cell size of the terrain path benchmark, one line per cell size.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "nav/inputs/mesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/navmesh/path_search.hpp"
#include "nav_terrain.hpp"

namespace {

// Every pair of the points, at every cell size, fastest of three rounds per cell size.
int query_point_pairs(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                      const std::string& points_path)
{
    std::vector<glm::vec3> points;
    std::ifstream in(points_path);
    float x, y, z;
    while (in >> x >> y >> z)
        points.emplace_back(x, y, z);
    if (points.size() < 2) {
        std::fprintf(stderr, "nav_query: %s: fewer than 2 points\n", points_path.c_str());
        return 1;
    }
    const float cell_sizes[] = {1.0f, 0.8f, 0.6f, 0.5f, 0.4f, 0.3f, 0.25f, 0.2f, 0.15f, 0.1f};
    for (const float cell : cell_sizes) {
        nav::NavmeshSettings s;
        s.cell_size = cell;
        s.cell_height = 0.1f;
        s.agent_climb = 2.0f;
        s.walkable_slope_angle = 60.0f;
        nav::NavmeshPathfinder pathfinder;
        pathfinder.generate(vertices, indices, s);
        std::size_t found = 0, queries = 0;
        double us = 0.0, first_us = 0.0;
        for (int round = 0; round < 3; ++round) {
            found = queries = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < points.size(); ++i)
                for (std::size_t j = i + 1; j < points.size(); ++j) {
                    found += !pathfinder.find_path(points[i], points[j]).empty();
                    ++queries;
                }
            const auto t1 = std::chrono::steady_clock::now();
            const double t = std::chrono::duration<double, std::micro>(t1 - t0).count() / double(queries);
            us = round == 0 ? t : std::min(us, t);
            if (round == 0)
                first_us = t;
        }
        // The first round is what a single pass over the pairs costs, caches cold.
        std::printf("nav_query cell_size=%.2f queries=%zu found=%zu us_per_query=%.3f first_round_us=%.3f\n", cell,
                    queries, found, us, first_us);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = bench::default_terrain_path(), points_path;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.rfind("--points=", 0) == 0)
            points_path = arg.substr(9);
        else
            path = arg;
    }
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    if (!bench::read_terrain(path, "nav_query", vertices, indices))
        return 1;
    if (!points_path.empty())
        return query_point_pairs(vertices, indices, points_path);
    nav::NavmeshSettings s;
    s.cell_size = 0.3f;
    s.cell_height = 0.1f;
    s.agent_climb = 2.0f;
    s.walkable_slope_angle = 60.0f;
    nav::NavmeshPathfinder pathfinder;
    pathfinder.generate(vertices, indices, s);
    const nav::NavmeshData& d = pathfinder.navmesh_data();
    if (d.polygons.empty()) {
        std::fprintf(stderr, "nav_query: empty navmesh\n");
        return 1;
    }

    // Fixed points: a random polygon, a random point inside it, its detail height; in world space.
    constexpr int query_count = 10000;
    std::mt19937 rng(20261226);
    auto unit = [&] { return float(rng() >> 8) / float(1u << 24); };
    auto random_point = [&] {
        const std::size_t p = rng() % d.polygons.size();
        const nav::NavmeshPolygon& poly = d.polygons[p];
        const int k = 1 + int(rng() % unsigned(poly.vertex_count - 2));
        float u = unit(), v = unit();
        if (u + v > 1.0f) {
            u = 1.0f - u;
            v = 1.0f - v;
        }
        const glm::vec3 a = d.vertex(poly.vertices[0]), b = d.vertex(poly.vertices[k]),
                        c = d.vertex(poly.vertices[k + 1]);
        glm::vec3 q = a + (b - a) * u + (c - a) * v;
        if (const auto h = nav::surface_height(d, std::int32_t(p), q))
            q.y = *h;
        return nav::to_world_space(q);
    };
    std::vector<std::pair<glm::vec3, glm::vec3>> queries;
    queries.reserve(query_count);
    for (int i = 0; i < query_count; ++i) {
        const glm::vec3 a = random_point();
        const glm::vec3 b = random_point();
        queries.emplace_back(a, b);
    }

    // The fastest of three rounds over the same queries.
    std::size_t found = 0, points = 0;
    double length = 0.0, us = 0.0;
    for (int round = 0; round < 3; ++round) {
        found = points = 0;
        length = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [a, b] : queries) {
            const std::vector<glm::vec3> p = pathfinder.find_path(a, b);
            if (p.empty())
                continue;
            ++found;
            points += p.size();
            for (std::size_t i = 1; i < p.size(); ++i) {
                const glm::vec3 e = p[i] - p[i - 1];
                length += std::sqrt(double(e.x) * e.x + double(e.y) * e.y + double(e.z) * e.z);
            }
        }
        const auto t1 = std::chrono::steady_clock::now();
        const double t = std::chrono::duration<double, std::micro>(t1 - t0).count() / query_count;
        us = round == 0 ? t : std::min(us, t);
    }
    std::printf("nav_query polygons=%zu queries=%d found=%zu us_per_query=%.3f mean_length=%.3f mean_points=%.3f\n",
                d.polygons.size(), query_count, found, us, found ? length / double(found) : 0.0,
                found ? double(points) / double(found) : 0.0);
    return 0;
}
