// Writes "data/navmesh_points.txt", the query points of the terrain path benchmark: 32 points
// 5 cm above walkable ground of "data/meshes/nav_test.glb". Thirty are spread over the main
// area, one per cell of a 6 x 5 grid; the last two stand on the separate plateau, so that every
// pair between the plateau and the main area has no path.
//
// A candidate is kept only when it is reachable at every cell size the benchmark builds:
// a path from it to the reference point (the first point of its area) must start and end
// within half a metre of both. Candidates come from a fixed generator, so the file is the same
// on every run.
//
// Usage: make_navmesh_points [terrain GLB] [output path]

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "nav/inputs/mesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"

namespace {

constexpr float lift = 0.05f;
constexpr int grid_x = 6, grid_y = 5;
constexpr int candidates_per_cell = 400;
// The main area's sampling rectangle, kept off the terrain's outer edge.
constexpr float main_lo = -46.0f, main_hi = 46.0f;
// The plateau's top (the generator's box spans x 20..34, y -40..-26), kept off its cliffs, and
// the ring around it where points of the main area would sit under its cliffs.
constexpr float plateau_lo_x = 21.5f, plateau_hi_x = 32.5f, plateau_lo_y = -38.5f, plateau_hi_y = -27.5f;
constexpr float cliff_lo_x = 17.0f, cliff_hi_x = 37.0f, cliff_lo_y = -43.0f, cliff_hi_y = -23.0f;
constexpr std::array<float, 10> cell_sizes{1.0f, 0.8f, 0.6f, 0.5f, 0.4f, 0.3f, 0.25f, 0.2f, 0.15f, 0.1f};

struct Terrain {
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;

    glm::vec3 vertex(std::int32_t i) const
    {
        const std::size_t k = std::size_t(i) * 3;
        return {vertices[k], vertices[k + 1], vertices[k + 2]};
    }

    // The highest surface above (x, y) and its upward normal, if any triangle covers the spot.
    std::optional<std::pair<float, glm::vec3>> top_surface(float x, float y) const
    {
        std::optional<std::pair<float, glm::vec3>> best;
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            const glm::vec3 a = vertex(indices[t]), b = vertex(indices[t + 1]), c = vertex(indices[t + 2]);
            const float d = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
            if (std::fabs(d) < 1e-9f)
                continue; // vertical wall
            const float u = ((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / d;
            const float v = ((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / d;
            if (u < 0.0f || v < 0.0f || u + v > 1.0f)
                continue;
            const float z = a.z + u * (b.z - a.z) + v * (c.z - a.z);
            if (best && best->first >= z)
                continue;
            glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
            if (n.z < 0.0f)
                n = -n;
            best = std::make_pair(z, n);
        }
        return best;
    }
};

bool read_terrain(const std::string& path, Terrain& terrain)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    if (!nav::read_glb_triangles(bytes.data(), bytes.size(), terrain.vertices, terrain.indices, error) ||
        terrain.indices.empty()) {
        std::fprintf(stderr, "make_navmesh_points: %s: %s\n", path.c_str(),
                     error.empty() ? "no triangles" : error.c_str());
        return false;
    }
    return true;
}

// One navmesh per cell size, built with the benchmark's settings.
std::vector<std::unique_ptr<nav::NavmeshPathfinder>> build_navmeshes(const Terrain& terrain)
{
    std::vector<std::unique_ptr<nav::NavmeshPathfinder>> out;
    for (const float cell : cell_sizes) {
        nav::NavmeshSettings s;
        s.cell_size = cell;
        s.cell_height = 0.1f;
        s.agent_climb = 2.0f;
        s.walkable_slope_angle = 60.0f;
        auto pathfinder = std::make_unique<nav::NavmeshPathfinder>();
        pathfinder->generate(terrain.vertices, terrain.indices, s);
        out.push_back(std::move(pathfinder));
    }
    return out;
}

float planar_distance(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool connected(const nav::NavmeshPathfinder& navmesh, const glm::vec3& from, const glm::vec3& to)
{
    const std::vector<glm::vec3> path = navmesh.find_path(from, to);
    return !path.empty() && planar_distance(path.front(), from) < 0.5f && planar_distance(path.back(), to) < 0.5f;
}

bool disconnected(const nav::NavmeshPathfinder& navmesh, const glm::vec3& from, const glm::vec3& to)
{
    const std::vector<glm::vec3> path = navmesh.find_path(from, to);
    return path.empty() || planar_distance(path.back(), to) > 2.0f;
}

class PointPicker {
public:
    PointPicker(const Terrain& terrain, const std::vector<std::unique_ptr<nav::NavmeshPathfinder>>& navmeshes)
        : terrain_(terrain), navmeshes_(navmeshes)
    {
    }

    // A point on gentle open ground in the rectangle, reachable from `reference` (when given)
    // and cut off from `unreachable` (when given) at every cell size.
    std::optional<glm::vec3> pick(float x0, float y0, float x1, float y1, const std::optional<glm::vec3>& reference,
                                  const std::optional<glm::vec3>& unreachable, bool avoid_cliffs)
    {
        for (int attempt = 0; attempt < candidates_per_cell; ++attempt) {
            const float x = x0 + (x1 - x0) * unit(), y = y0 + (y1 - y0) * unit();
            if (avoid_cliffs && x > cliff_lo_x && x < cliff_hi_x && y > cliff_lo_y && y < cliff_hi_y)
                continue;
            const auto surface = terrain_.top_surface(x, y);
            // Well below the 60 degree limit, so that the point lies on the mesh at every cell size.
            if (!surface || surface->second.z < std::cos(glm::radians(30.0f)))
                continue;
            const glm::vec3 p(x, y, surface->first + lift);
            if (accepted(p, reference, unreachable))
                return p;
        }
        return std::nullopt;
    }

private:
    // Raw generator output, so that the sequence does not depend on the library's distributions.
    float unit() { return float(rng_() >> 8) / float(1u << 24); }

    bool accepted(const glm::vec3& p, const std::optional<glm::vec3>& reference,
                  const std::optional<glm::vec3>& unreachable)
    {
        for (const auto& navmesh : navmeshes_) {
            if (!connected(*navmesh, p, reference.value_or(p)))
                return false;
            if (unreachable && !disconnected(*navmesh, p, *unreachable))
                return false;
        }
        return true;
    }

    const Terrain& terrain_;
    const std::vector<std::unique_ptr<nav::NavmeshPathfinder>>& navmeshes_;
    std::mt19937 rng_{20261226u};
};

} // namespace

int main(int argc, char** argv)
{
    const std::string terrain_path = argc > 1 ? argv[1] : "data/meshes/nav_test.glb";
    const std::string out_path = argc > 2 ? argv[2] : "data/navmesh_points.txt";
    Terrain terrain;
    if (!read_terrain(terrain_path, terrain))
        return 1;
    const auto navmeshes = build_navmeshes(terrain);
    PointPicker picker(terrain, navmeshes);

    std::vector<glm::vec3> points;
    std::optional<glm::vec3> main_reference;
    const float wx = (main_hi - main_lo) / grid_x, wy = (main_hi - main_lo) / grid_y;
    for (int j = 0; j < grid_y; ++j)
        for (int i = 0; i < grid_x; ++i) {
            const float x0 = main_lo + wx * float(i), y0 = main_lo + wy * float(j);
            const auto p = picker.pick(x0, y0, x0 + wx, y0 + wy, main_reference, std::nullopt, true);
            if (!p) {
                std::fprintf(stderr, "make_navmesh_points: no walkable point in cell %d,%d\n", i, j);
                return 1;
            }
            if (!main_reference)
                main_reference = *p;
            points.push_back(*p);
        }
    std::optional<glm::vec3> plateau_reference;
    for (int k = 0; k < 2; ++k) {
        const auto p = picker.pick(plateau_lo_x, plateau_lo_y, plateau_hi_x, plateau_hi_y, plateau_reference,
                                   main_reference, false);
        if (!p) {
            std::fprintf(stderr, "make_navmesh_points: no walkable point on the plateau\n");
            return 1;
        }
        if (!plateau_reference)
            plateau_reference = *p;
        points.push_back(*p);
    }

    std::FILE* out = std::fopen(out_path.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "make_navmesh_points: cannot write %s\n", out_path.c_str());
        return 1;
    }
    bool ok = true;
    for (const glm::vec3& p : points)
        ok = std::fprintf(out, "%.3f %.3f %.3f\n", p.x, p.y, p.z) > 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "make_navmesh_points: cannot write %s\n", out_path.c_str());
        return 1;
    }
    std::printf("make_navmesh_points: %zu points -> %s\n", points.size(), out_path.c_str());
    return 0;
}
