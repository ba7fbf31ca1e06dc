#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/inputs/settings.hpp"
#include "nav/navmesh/navmesh_data.hpp"
#include "nav/stages/build_arena.hpp"

namespace nav {

// World (z up) to navigation space (y up) and back.
inline glm::vec3 to_navigation_space(const glm::vec3& w) { return {w.x, w.z, -w.y}; }
inline glm::vec3 to_world_space(const glm::vec3& n) { return {n.x, -n.z, n.y}; }

// What one build makes: the navmesh and its detail triangles as world-space line segments.
struct NavmeshBuildResult {
    std::string error; // empty on success; otherwise one sentence, and the rest is empty
    NavmeshData data;
    std::vector<glm::vec3> debug_lines; // two points per segment, six per detail triangle
};

// The whole build pipeline on plain arrays. vertices: 3 world floats each; indices: 3 per
// triangle; areas: one id per triangle (a list of another length is refused) or null (then
// walkable triangles get 63); flag_table:
// 64 flag sets by area id or null (then area 63 flags 1). Input faults, a build whose spans are
// estimated past settings.max_build_mib and a build that runs out of memory are reported in
// `error`; stage limits throw std::runtime_error("NavMesh: ...").
// The build's large temporary arrays come from an arena of its own, returned to the system
// before the call returns.
NavmeshBuildResult build_navmesh(const float* vertices, std::size_t vertex_float_count, const std::int32_t* indices,
                                 std::size_t index_count, const std::uint8_t* areas, std::size_t area_count,
                                 const std::uint16_t* flag_table, const NavmeshSettings& settings);

// Builds one navmesh after another as build_navmesh does, with one arena for all of them: its
// pages are written again by the next build instead of being mapped anew, and go back to the
// system with the builder. A run of builds holds about what its largest build holds. One build
// at a time: a builder is not shared between threads.
class NavmeshBuilder {
public:
    NavmeshBuildResult build(const float* vertices, std::size_t vertex_float_count, const std::int32_t* indices,
                             std::size_t index_count, const std::uint8_t* areas, std::size_t area_count,
                             const std::uint16_t* flag_table, const NavmeshSettings& settings);

    const BuildArena& arena() const { return arena_; }

private:
    BuildArena arena_;
};

// Default filter: every flag bit, cost 1 for every area.
AreaFilter default_area_filter();

// Straight path between two navigation-space points on the data, in navigation space. When
// `corridor` is given it receives the polygons the path runs through (empty without a path).
std::vector<glm::vec3> find_navmesh_path(const NavmeshData& data, const glm::vec3& from, const glm::vec3& to,
                                         const AreaFilter& filter, std::vector<PolygonRef>* corridor = nullptr);

// Builds a navigation mesh from world geometry and answers straight-path queries on it. Path
// queries may run on many threads at once; builds and geometry changes must not overlap them.
class NavmeshPathfinder {
public:
    NavmeshPathfinder();
    ~NavmeshPathfinder();
    NavmeshPathfinder(const NavmeshPathfinder&) = delete;
    NavmeshPathfinder& operator=(const NavmeshPathfinder&) = delete;

    void append_geometry(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices);
    void generate(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                  const NavmeshSettings& settings);
    void generate(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                  const std::vector<std::uint8_t>& triangle_areas, const std::array<std::uint16_t, 64>& area_flags,
                  const NavmeshSettings& settings);
    void rebuild(const NavmeshSettings& settings);

    std::vector<glm::vec3> find_path(const glm::vec3& from, const glm::vec3& to) const;
    std::vector<glm::vec3> find_path_filtered(const glm::vec3& from, const glm::vec3& to,
                                              const std::array<float, 64>& area_costs,
                                              std::uint16_t include_mask) const;

    void debug_lines(std::vector<glm::vec3>& out) const;
    void input_geometry(std::vector<glm::vec3>& points, std::vector<std::int32_t>& indices) const;
    void area_mesh(std::uint8_t area, std::vector<glm::vec3>& points, std::vector<std::int32_t>& indices) const;

    const NavmeshData& navmesh_data() const;

    struct Impl;

private:
    // areas: one id per held triangle, or null for a build without areas.
    void build(const NavmeshSettings& settings, const std::vector<std::uint8_t>* areas,
               const std::uint16_t* flag_table);
    // Drops the held geometry and both kept copies, then appends the given geometry.
    void replace_geometry(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices);

    std::unique_ptr<Impl> impl_;
};

} // namespace nav
