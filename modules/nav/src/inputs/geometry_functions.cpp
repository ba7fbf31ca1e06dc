// The reflected surface of a geometry folder: scripts link meshes into a navmesh or volume.
#include "com/reflection/bind.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/mesh_data.hpp"

namespace nav {

void NavmeshGeometry::register_functions()
{
    com::Folder::register_functions();
    register_function(com::Reflection::bind("add_geometry", [this](com::ContextItem* mesh, const std::string& area) {
        add_geometry(dynamic_cast<MeshDataFile*>(mesh), area);
    }));
}

} // namespace nav
