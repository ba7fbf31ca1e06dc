// GLB bytes from outside: read through the mesh file's loader path, then the triangles it
// returns are built into a navmesh and queried. Refusals (a parse failure, a build that reports
// an error or throws its "NavMesh: " limit) are fine; a crash, a sanitizer report or a result
// that breaks the navmesh's own invariants is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <glm/common.hpp>

#include "nav/inputs/mesh_data.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"

namespace {

// Whatever the bounds, a grid of at most this many cells a side: one build stays a few
// milliseconds under the sanitizers.
constexpr float grid_side = 64.0f;
constexpr float height_steps = 256.0f;

nav::NavmeshSettings settings_for(const std::vector<float>& world)
{
    glm::vec3 lo(world[0], world[1], world[2]), hi = lo;
    for (std::size_t i = 0; i + 2 < world.size(); i += 3) {
        const glm::vec3 p(world[i], world[i + 1], world[i + 2]);
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const glm::vec3 extent = hi - lo;
    nav::NavmeshSettings s;
    s.cell_size = std::max(s.cell_size, std::max(extent.x, extent.y) / grid_side);
    s.cell_height = std::max(s.cell_height, extent.z / height_steps);
    return s;
}

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// What every query relies on: corner and neighbour numbers in range, detail ranges inside
// their arrays.
void check_navmesh(const nav::NavmeshData& d)
{
    const std::size_t vertex_count = d.vertices.size() / 3;
    for (const nav::NavmeshPolygon& p : d.polygons) {
        require(p.vertex_count >= 3 && p.vertex_count <= nav::max_navmesh_polygon_vertices);
        for (int k = 0; k < p.vertex_count; ++k) {
            require(p.vertices[k] < vertex_count);
            require(p.neighbours[k] <= d.polygons.size());
        }
    }
    require(d.detail_meshes.size() >= d.polygons.size() * 4);
    for (std::size_t i = 0; i < d.polygons.size(); ++i) {
        const std::uint32_t* m = &d.detail_meshes[i * 4];
        require(std::size_t(m[0]) + m[1] <= d.detail_vertices.size() / 3);
        require(std::size_t(m[2]) + m[3] <= d.detail_triangles.size() / 4);
        for (std::uint32_t t = 0; t < m[3]; ++t)
            for (int k = 0; k < 3; ++k)
                require(d.detail_triangles[(std::size_t(m[2]) + t) * 4 + k] < m[1]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nav::MeshDataFile mesh("fuzz");
    if (!mesh.load_glb_bytes(std::vector<std::uint8_t>(data, data + size), nullptr))
        return 0;
    const std::vector<float>& world = mesh.vertices();
    const std::vector<std::int32_t>& indices = mesh.indices();
    require(world.size() % 3 == 0);
    for (std::int32_t i : indices)
        require(i >= 0 && std::size_t(i) < world.size() / 3);
    if (world.empty() || indices.size() < 3)
        return 0;

    nav::NavmeshBuildResult built;
    try {
        built = nav::build_navmesh(world.data(), world.size(), indices.data(), indices.size(), nullptr, 0, nullptr,
                                   settings_for(world));
    } catch (const std::runtime_error& e) {
        // A stage limit is a refusal; any other runtime error is not.
        require(std::string_view(e.what()).starts_with("NavMesh: "));
        return 0;
    }
    if (!built.error.empty())
        return 0;
    check_navmesh(built.data);

    // Paths between the first, middle and last input vertices.
    const std::size_t n = world.size() / 3;
    const auto point = [&](std::size_t i) {
        return nav::to_navigation_space({world[i * 3], world[i * 3 + 1], world[i * 3 + 2]});
    };
    for (const auto& [a, b] : {std::pair{std::size_t(0), n - 1}, std::pair{n / 2, std::size_t(0)}}) {
        const std::vector<glm::vec3> path =
            nav::find_navmesh_path(built.data, point(a), point(b), nav::default_area_filter());
        require(path.empty() || path.size() >= 2);
    }
    return 0;
}
