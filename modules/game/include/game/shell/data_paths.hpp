#pragma once

// Inputs of the benchmarks below the data root.

#include <string>
#include <vector>

namespace gam {

// "data/meshes/nav_test.glb": folder, then file.
inline const std::vector<std::string> nav_test_mesh_path{"meshes", "nav_test.glb"};

} // namespace gam
