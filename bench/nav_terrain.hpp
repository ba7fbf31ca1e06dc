#pragma once
// The benchmark terrain, read through the navigation module's own GLB reader.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nav/inputs/mesh_data.hpp"

namespace bench {

inline std::string default_terrain_path() { return std::string(VORN_SOURCE_DIR) + "/data/meshes/nav_test.glb"; }
inline std::string building_path() { return std::string(VORN_SOURCE_DIR) + "/data/meshes/nav_building.glb"; }
inline std::string dungeon_path() { return std::string(VORN_SOURCE_DIR) + "/data/meshes/nav_dungeon.glb"; }

/// The committed mesh a name stands for ("terrain", "building", "dungeon"); any other text is a path.
inline std::string named_mesh_path(const std::string& name)
{
    if (name == "terrain")
        return default_terrain_path();
    if (name == "building")
        return building_path();
    if (name == "dungeon")
        return dungeon_path();
    return name;
}

/// The mesh the navigation benchmarks build: VORN_NAV_MESH names a GLB file or one of the
/// committed meshes by name; unset, the terrain.
inline std::string benchmark_mesh_path()
{
    const char* choice = std::getenv("VORN_NAV_MESH");
    if (choice == nullptr || *choice == '\0')
        return default_terrain_path();
    return named_mesh_path(choice);
}

/// Reads every triangle of the GLB at `path` in world coordinates; prints "<tag>: <path>: <reason>"
/// on standard error and returns false when the file cannot be used.
inline bool read_terrain(const std::string& path, const char* tag, std::vector<float>& vertices,
                         std::vector<std::int32_t>& indices)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    if (!in && bytes.empty())
        error = "cannot open the file";
    else if (nav::read_glb_triangles(bytes.data(), bytes.size(), vertices, indices, error) && !indices.empty())
        return true;
    else if (error.empty())
        error = "no triangles";
    std::fprintf(stderr, "%s: %s: %s\n", tag, path.c_str(), error.c_str());
    return false;
}

} // namespace bench
