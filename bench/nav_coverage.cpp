// How much of a mesh's walkable surface the navmesh covers and how many paths it finds, at the
// nav_build settings (cell height 0.1, climb 2, slope 60, radius 0.3 unless --radius=R gives
// another) and several cell sizes.
// Points are sampled on the walkable input triangles (by area, fixed seed) where an agent stands
// upright, and paired; one line per cell size:
// "nav_coverage cell_size=... polygons=... walkable_m2=... pairs=... found=... ends_off=..."
// where ends_off counts pair ends for which no polygon is found near the point. On the committed
// indoor meshes a second line per cell size, "nav_coverage walls cell_size=... pairs=... through=...",
// counts the neighbouring rooms whose points 1.5 m either side of their partition get a path
// shorter than the way round through their doors allows (through, a path through the wall), and
// the pairs whose path ends lie on another storey than the points (off_floor).
// Usage: bench_nav_coverage [mesh path | building | dungeon] [--pairs=N] [--radius=R]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav_terrain.hpp"

namespace {

constexpr float agent_height = 2.0f;
constexpr float slope_limit_degrees = 60.0f;

float cross_xz(const glm::vec3& a, const glm::vec3& b, const glm::vec3& p)
{
    return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
}

// The input triangles in navigation space, with a bucket grid over x-z for height lookups.
class Surface {
public:
    Surface(const std::vector<float>& world, const std::vector<std::int32_t>& indices)
    {
        for (std::size_t i = 0; i + 2 < world.size(); i += 3)
            points_.push_back(nav::to_navigation_space({world[i], world[i + 1], world[i + 2]}));
        lo_ = hi_ = points_.front();
        for (const glm::vec3& p : points_) {
            lo_ = glm::min(lo_, p);
            hi_ = glm::max(hi_, p);
        }
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
            triangles_.push_back({points_[std::size_t(indices[t])], points_[std::size_t(indices[t + 1])],
                                  points_[std::size_t(indices[t + 2])]});
        buckets_.resize(side * side);
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            const Triangle& k = triangles_[t];
            for (int z = bucket(std::min({k.a.z, k.b.z, k.c.z}), 2); z <= bucket(std::max({k.a.z, k.b.z, k.c.z}), 2);
                 ++z)
                for (int x = bucket(std::min({k.a.x, k.b.x, k.c.x}), 0);
                     x <= bucket(std::max({k.a.x, k.b.x, k.c.x}), 0); ++x)
                    buckets_[std::size_t(x) + std::size_t(z) * side].push_back(t);
        }
    }

    // Points on walkable triangles, chosen by area, where no surface lies within the agent's
    // height above them.
    std::vector<glm::vec3> sample(std::size_t count, std::mt19937& rng) const
    {
        const float slope_cos = std::cos(slope_limit_degrees * 3.14159265f / 180.0f);
        std::vector<std::size_t> walkable;
        std::vector<double> area_sum;
        double total = 0.0;
        for (std::size_t t = 0; t < triangles_.size(); ++t) {
            const Triangle& k = triangles_[t];
            const glm::vec3 n = glm::cross(k.b - k.a, k.c - k.a);
            const float length = glm::length(n);
            if (!(length > 0.0f) || n.y / length < slope_cos)
                continue;
            total += 0.5 * double(length);
            walkable.push_back(t);
            area_sum.push_back(total);
        }
        std::vector<glm::vec3> out;
        std::uniform_real_distribution<double> pick(0.0, total);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        while (out.size() < count && !walkable.empty()) {
            const auto it = std::upper_bound(area_sum.begin(), area_sum.end(), pick(rng));
            const Triangle& k =
                triangles_[walkable[std::min<std::size_t>(std::size_t(it - area_sum.begin()), walkable.size() - 1)]];
            float u = unit(rng), v = unit(rng);
            if (u + v > 1.0f) {
                u = 1.0f - u;
                v = 1.0f - v;
            }
            const glm::vec3 p = k.a + (k.b - k.a) * u + (k.c - k.a) * v;
            if (headroom(p))
                out.push_back(p);
        }
        return out;
    }

private:
    struct Triangle {
        glm::vec3 a, b, c;
    };
    static constexpr std::size_t side = 256;

    int bucket(float v, int axis) const
    {
        const float span = hi_[axis] - lo_[axis];
        const int c = span > 0.0f ? int((v - lo_[axis]) / span * float(side)) : 0;
        return std::clamp(c, 0, int(side) - 1);
    }

    bool headroom(const glm::vec3& p) const
    {
        for (std::size_t t : buckets_[std::size_t(bucket(p.x, 0)) + std::size_t(bucket(p.z, 2)) * side]) {
            const Triangle& k = triangles_[t];
            const float w = cross_xz(k.a, k.b, k.c);
            if (std::fabs(w) < 1e-9f)
                continue;
            const float u = cross_xz(k.b, k.c, p) / w, v = cross_xz(k.c, k.a, p) / w, s = 1.0f - u - v;
            if (u < 0.0f || v < 0.0f || s < 0.0f)
                continue;
            const float y = k.a.y * u + k.b.y * v + k.c.y * s;
            if (y > p.y + 0.01f && y < p.y + agent_height)
                return false;
        }
        return true;
    }

    std::vector<glm::vec3> points_;
    std::vector<Triangle> triangles_;
    glm::vec3 lo_{0.0f}, hi_{0.0f};
    std::vector<std::vector<std::size_t>> buckets_;
};

// Two points either side of a partition between neighbouring rooms (world space), and the length
// of the shortest way round through the rooms' doors, measured through the doors' centres.
struct WallPair {
    glm::vec3 a, b;
    float around;
};

WallPair wall_pair(const glm::vec3& a, const glm::vec3& door_a, const glm::vec3& door_b, const glm::vec3& b)
{
    return {a, b, glm::length(door_a - a) + glm::length(door_b - door_a) + glm::length(b - door_b)};
}

// nav_building: rooms 6 m long on both sides of the corridor (y 18 to 22), doors onto it in the
// middle of each room; partitions at x = 6, 12, 18 and 42, 48, 54 on each of the three storeys.
std::vector<WallPair> building_wall_pairs()
{
    std::vector<WallPair> pairs;
    for (int storey = 0; storey < 3; ++storey) {
        const float z = float(storey) * 3.0f + 0.2f;
        for (const float partition : {6.0f, 12.0f, 18.0f, 42.0f, 48.0f, 54.0f})
            for (const auto& [y, door_y] : {std::pair{9.0f, 18.0f}, std::pair{31.0f, 22.0f}})
                pairs.push_back(wall_pair({partition - 1.5f, y, z}, {partition - 3.0f, door_y, z},
                                          {partition + 3.0f, door_y, z}, {partition + 1.5f, y, z}));
    }
    return pairs;
}

// nav_dungeon: west rooms (x 0 to 13) split at y = 8, 16, 24, 32 with doors at x = 13 in their
// middles; east rooms (x 17 to 30) split at y = 7 and 33, doors at x = 17; three levels.
std::vector<WallPair> dungeon_wall_pairs()
{
    std::vector<WallPair> pairs;
    struct Side {
        float room_x, door_x;
        std::vector<float> edges; // room bounds along y, partitions between them
    };
    const Side sides[] = {{6.5f, 13.0f, {0.0f, 8.0f, 16.0f, 24.0f, 32.0f, 40.0f}},
                          {23.5f, 17.0f, {0.0f, 7.0f, 14.0f}},
                          {23.5f, 17.0f, {26.0f, 33.0f, 40.0f}}};
    for (int level = 0; level < 3; ++level) {
        const float z = float(level) * 3.5f + 0.2f;
        for (const Side& side : sides)
            for (std::size_t k = 1; k + 1 < side.edges.size(); ++k) {
                const float partition = side.edges[k];
                const float below = 0.5f * (side.edges[k - 1] + partition),
                            above = 0.5f * (partition + side.edges[k + 1]);
                pairs.push_back(wall_pair({side.room_x, partition - 1.5f, z}, {side.door_x, below, z},
                                          {side.door_x, above, z}, {side.room_x, partition + 1.5f, z}));
            }
    }
    return pairs;
}

std::vector<WallPair> wall_pairs_of(const std::string& path)
{
    const auto ends_with = [&](const char* name) {
        const std::string n(name);
        return path.size() >= n.size() && path.compare(path.size() - n.size(), n.size(), n) == 0;
    };
    if (ends_with("nav_building.glb"))
        return building_wall_pairs();
    if (ends_with("nav_dungeon.glb"))
        return dungeon_wall_pairs();
    return {};
}

float path_length(const std::vector<glm::vec3>& path)
{
    float length = 0.0f;
    for (std::size_t k = 1; k < path.size(); ++k)
        length += glm::length(path[k] - path[k - 1]);
    return length;
}

struct WallCount {
    std::size_t through = 0;   // paths nearer the straight line through the wall than the way round
    std::size_t off_floor = 0; // pairs with an end the navmesh puts on another storey (or none)
};

// A path whose ends snapped to another storey (a roof over a room the navmesh lost) says
// nothing about the wall between the rooms, so it is counted apart.
WallCount paths_through_walls(const nav::NavmeshData& d, const std::vector<WallPair>& pairs)
{
    constexpr float floor_tolerance = 0.5f;
    WallCount count;
    for (const WallPair& w : pairs) {
        const glm::vec3 a = nav::to_navigation_space(w.a), b = nav::to_navigation_space(w.b);
        const std::vector<glm::vec3> path = nav::find_navmesh_path(d, a, b, nav::default_area_filter());
        if (path.empty())
            continue;
        if (std::fabs(path.front().y - a.y) > floor_tolerance || std::fabs(path.back().y - b.y) > floor_tolerance) {
            ++count.off_floor;
            continue;
        }
        const float straight = glm::length(w.b - w.a);
        count.through += path_length(path) < 0.5f * (straight + w.around);
    }
    return count;
}

// Area of the navmesh's polygons seen from above.
double walkable_area(const nav::NavmeshData& d)
{
    double area = 0.0;
    for (const nav::NavmeshPolygon& p : d.polygons) {
        const glm::vec3 a = d.vertex(p.vertices[0]);
        for (int k = 1; k + 1 < p.vertex_count; ++k)
            area += 0.5 * std::fabs(double(cross_xz(a, d.vertex(p.vertices[k]), d.vertex(p.vertices[k + 1]))));
    }
    return area;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = bench::benchmark_mesh_path();
    std::size_t pairs = 10000;
    float radius = 0.3f;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg.rfind("--pairs=", 0) == 0)
            pairs = std::size_t(std::max(1, std::atoi(arg.c_str() + 8)));
        else if (arg.rfind("--radius=", 0) == 0)
            radius = float(std::atof(arg.c_str() + 9));
        else
            path = bench::named_mesh_path(arg);
    }
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    if (!bench::read_terrain(path, "nav_coverage", vertices, indices))
        return 1;
    std::mt19937 rng(20261227);
    const std::vector<glm::vec3> points = Surface(vertices, indices).sample(2 * pairs, rng);
    std::printf("nav_coverage mesh=%s triangles=%zu points=%zu agent_radius=%.2f\n", path.c_str(), indices.size() / 3,
                points.size(), radius);
    const std::vector<WallPair> wall_pairs = wall_pairs_of(path);
    for (const float cell : {1.0f, 0.5f, 0.3f, 0.2f, 0.15f, 0.1f}) {
        nav::NavmeshSettings s;
        s.cell_size = cell;
        s.cell_height = 0.1f;
        s.agent_climb = 2.0f;
        s.walkable_slope_angle = slope_limit_degrees;
        s.agent_radius = radius;
        nav::NavmeshPathfinder pathfinder;
        pathfinder.generate(vertices, indices, s);
        const nav::NavmeshData& d = pathfinder.navmesh_data();
        nav::NavmeshQuery query;
        query.init(d);
        std::size_t found = 0, ends_off = 0;
        for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
            for (std::size_t k = i; k < i + 2; ++k)
                ends_off += query.nearest_polygon(points[k], {2.0f, 4.0f, 2.0f}, nav::default_area_filter()) == 0;
            found += !nav::find_navmesh_path(d, points[i], points[i + 1], nav::default_area_filter()).empty();
        }
        std::printf("nav_coverage cell_size=%.2f polygons=%zu walkable_m2=%.1f pairs=%zu found=%zu ends_off=%zu\n",
                    cell, d.polygons.size(), walkable_area(d), points.size() / 2, found, ends_off);
        if (!wall_pairs.empty()) {
            const WallCount walls = paths_through_walls(d, wall_pairs);
            std::printf("nav_coverage walls cell_size=%.2f pairs=%zu through=%zu off_floor=%zu\n", cell,
                        wall_pairs.size(), walls.through, walls.off_floor);
        }
        std::fflush(stdout);
    }
    return 0;
}
