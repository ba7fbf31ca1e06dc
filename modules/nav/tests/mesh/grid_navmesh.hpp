#pragma once

#include <map>
#include <utility>
#include <vector>

#include "nav/navmesh/navmesh_data.hpp"

namespace nav::test {

// Navmesh of unit squares on cells (x, z) of the plane y = height, linked to their grid neighbours;
// each square is one polygon in the build's turning sense, with flags 1 and area 63 unless given.
struct GridCell {
    int x;
    int z;
    std::uint16_t flags = 1;
    std::uint8_t area = 63;
};

inline NavmeshData grid_navmesh(const std::vector<GridCell>& cells, float height = 0.0f, bool with_detail = false)
{
    NavmeshData d;
    d.vertices_per_polygon = 6;
    std::map<std::pair<int, int>, std::uint16_t> vertex_of;
    auto vertex = [&](int x, int z) {
        auto [it, inserted] = vertex_of.try_emplace({x, z}, std::uint16_t(d.vertices.size() / 3));
        if (inserted)
            d.vertices.insert(d.vertices.end(), {float(x), height, float(z)});
        return it->second;
    };
    std::map<std::pair<int, int>, std::size_t> poly_of;
    for (const GridCell& c : cells) {
        NavmeshPolygon p;
        p.vertices[0] = vertex(c.x, c.z);
        p.vertices[1] = vertex(c.x, c.z + 1);
        p.vertices[2] = vertex(c.x + 1, c.z + 1);
        p.vertices[3] = vertex(c.x + 1, c.z);
        p.vertex_count = 4;
        p.flags = c.flags;
        p.area = c.area;
        poly_of[{c.x, c.z}] = d.polygons.size();
        d.polygons.push_back(p);
    }
    // Edge k: 0 = -x side, 1 = +z side, 2 = +x side, 3 = -z side.
    const int dx[4] = {-1, 0, 1, 0};
    const int dz[4] = {0, 1, 0, -1};
    for (const GridCell& c : cells)
        for (int k = 0; k < 4; ++k) {
            auto it = poly_of.find({c.x + dx[k], c.z + dz[k]});
            if (it != poly_of.end())
                d.polygons[poly_of[{c.x, c.z}]].neighbours[k] = std::uint16_t(it->second + 1);
        }
    d.bounds_min = glm::vec3(1e9f);
    d.bounds_max = glm::vec3(-1e9f);
    for (std::size_t i = 0; i < d.vertices.size(); i += 3)
        for (int a = 0; a < 3; ++a) {
            d.bounds_min[a] = std::min(d.bounds_min[a], d.vertices[i + std::size_t(a)]);
            d.bounds_max[a] = std::max(d.bounds_max[a], d.vertices[i + std::size_t(a)]);
        }
    if (with_detail) {
        // Two triangles per square over the polygon's own corners, the far corner raised by 1.
        for (std::size_t i = 0; i < d.polygons.size(); ++i) {
            const NavmeshPolygon& p = d.polygons[i];
            d.detail_meshes.insert(d.detail_meshes.end(), {std::uint32_t(i * 4), 4u, std::uint32_t(i * 2), 2u});
            for (int k = 0; k < 4; ++k) {
                const float* v = &d.vertices[p.vertices[k] * 3u];
                d.detail_vertices.insert(d.detail_vertices.end(), {v[0], v[1] + (k == 2 ? 1.0f : 0.0f), v[2]});
            }
            d.detail_triangles.insert(d.detail_triangles.end(), {0, 1, 2, 0, 0, 2, 3, 0});
        }
    }
    build_bounds_tree(d);
    return d;
}

} // namespace nav::test
