#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "nav/inputs/mesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "test_paths.hpp"

namespace nav {
namespace {

// Points 1.5 m either side of a 0.2 m partition between neighbouring rooms (world space), and the
// way round through the rooms' doors, measured through the door centres.
struct RoomPair {
    glm::vec3 a, door_a, door_b, b;
    float around() const { return glm::length(door_a - a) + glm::length(door_b - door_a) + glm::length(b - door_b); }
};

struct IndoorMesh {
    const char* file;
    std::vector<RoomPair> pairs;
};

// The partitions that the walls' faces on column boundaries once opened: nav_building's at x = 6
// (rooms on both sides of the corridor, doors onto it at x = 3 and 9), nav_dungeon's at y = 8
// (west rooms, doors at x = 13, y = 4 and 12); on every storey.
std::vector<IndoorMesh> indoor_meshes()
{
    std::vector<IndoorMesh> meshes{{"nav_building.glb", {}}, {"nav_dungeon.glb", {}}};
    for (int storey = 0; storey < 3; ++storey) {
        const float z = float(storey) * 3.0f + 0.2f;
        meshes[0].pairs.push_back({{4.5f, 9, z}, {3, 18, z}, {9, 18, z}, {7.5f, 9, z}});
        meshes[0].pairs.push_back({{4.5f, 31, z}, {3, 22, z}, {9, 22, z}, {7.5f, 31, z}});
        const float level = float(storey) * 3.5f + 0.2f;
        meshes[1].pairs.push_back({{6.5f, 6.5f, level}, {13, 4, level}, {13, 12, level}, {6.5f, 9.5f, level}});
    }
    return meshes;
}

float length_of(const std::vector<glm::vec3>& path)
{
    float length = 0.0f;
    for (std::size_t k = 1; k < path.size(); ++k)
        length += glm::length(path[k] - path[k - 1]);
    return length;
}

// Whether the navmesh holds a walk on the storey of p, from p one metre straight away from q.
bool walkable_beside(const NavmeshPathfinder& pathfinder, const glm::vec3& p, const glm::vec3& q)
{
    const std::vector<glm::vec3> path = pathfinder.find_path(p, p + glm::normalize(p - q));
    return !path.empty() && std::fabs(path.front().z - p.z) < 0.5f && std::fabs(path.back().z - p.z) < 0.5f;
}

// At every cell size of the build benchmark, a path between the rooms either goes round through
// the doors or is not found. Both rooms stay walkable by the partition (at the cells that keep
// the storeys), so the test cannot pass on a navmesh that lost them.
TEST(IndoorWalls, PartitionsHoldAtEveryBenchmarkCellSize)
{
    for (const IndoorMesh& mesh : indoor_meshes()) {
        std::ifstream in(test_paths::source_dir() + "/data/meshes/" + mesh.file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<float> vertices;
        std::vector<std::int32_t> indices;
        std::string error;
        ASSERT_TRUE(read_glb_triangles(bytes.data(), bytes.size(), vertices, indices, error)) << error;
        for (const float cell : {1.0f, 0.5f, 0.3f, 0.2f, 0.15f, 0.1f}) {
            NavmeshSettings s;
            s.cell_size = cell;
            s.cell_height = 0.1f;
            s.agent_climb = 2.0f;
            s.walkable_slope_angle = 60.0f;
            s.agent_radius = 0.3f;
            NavmeshPathfinder pathfinder;
            pathfinder.generate(vertices, indices, s);
            for (const RoomPair& pair : mesh.pairs) {
                if (cell <= 0.5f) {
                    EXPECT_TRUE(walkable_beside(pathfinder, pair.a, pair.b) &&
                                walkable_beside(pathfinder, pair.b, pair.a))
                        << mesh.file << " cell " << cell << " at (" << pair.a.x << ", " << pair.a.y << ", " << pair.a.z
                        << ")";
                }
                const std::vector<glm::vec3> path = pathfinder.find_path(pair.a, pair.b);
                // Ends moved to another storey (a roof over rooms a coarse grid lost) test no wall.
                if (path.empty() || std::fabs(path.front().z - pair.a.z) > 0.5f ||
                    std::fabs(path.back().z - pair.b.z) > 0.5f)
                    continue;
                const float straight = glm::length(pair.b - pair.a);
                EXPECT_GT(length_of(path), 0.5f * (straight + pair.around()))
                    << mesh.file << " cell " << cell << " from (" << pair.a.x << ", " << pair.a.y << ", " << pair.a.z
                    << ")";
            }
        }
    }
}

} // namespace
} // namespace nav
