#pragma once

// Inputs of the benchmarks below the data root.

#include <filesystem>
#include <string>
#include <vector>

namespace gam {

// "meshes/nav_test.glb" below the data root: folder, then file.
inline const std::vector<std::string> nav_test_mesh_path{"meshes", "nav_test.glb"};

// `below` under the run's data root (the one --data gave, else "data"), as a message would name
// it: "data/navmesh_points.txt", "/srv/vorn/navmesh_points.txt". An absolute `below` stays itself.
std::filesystem::path data_file(const std::filesystem::path& below);
// The names of `path` (folders, then the file) joined below the data root.
std::filesystem::path data_file(const std::vector<std::string>& path);

} // namespace gam
