/*
 * Gathers the meshes linked under a geometry folder into one vertex and index list for a build.
 * Each link pairs a mesh with an area name, and one shared walk over the folder's items serves
 * both the duplicate check and the collecting. Meshes are merged in item order with their indices
 * shifted, and area ids, when asked for, follow the same order triangle by triangle.
 */
#include "nav/inputs/geometry.hpp"

#include "nav/inputs/mesh_data.hpp"

namespace nav {

AreaMeshRef::AreaMeshRef(std::string name) : com::Link(std::move(name), nullptr) {}
AreaMeshRef::~AreaMeshRef() noexcept(false) = default;

// Null when the link has no target or the target is not a mesh file; for_each_mesh skips such
// links.
MeshDataFile* AreaMeshRef::mesh() const { return dynamic_cast<MeshDataFile*>(target()); }
void AreaMeshRef::set_mesh(MeshDataFile* mesh) { set_target(mesh); }

NavmeshGeometry::NavmeshGeometry(std::string name) : com::Folder(std::move(name)) {}
NavmeshGeometry::~NavmeshGeometry() noexcept(false) = default;

template <class Visit>
void NavmeshGeometry::for_each_mesh(Visit&& visit) const
{
    for (com::ContextItem* item : items()) {
        const auto* ref = dynamic_cast<const AreaMeshRef*>(item);
        if (ref == nullptr)
            continue;
        const MeshDataFile* mesh = ref->mesh();
        if (mesh != nullptr)
            visit(*ref, *mesh);
    }
}

void NavmeshGeometry::add_geometry(MeshDataFile* mesh, const std::string& area)
{
    if (mesh == nullptr)
        return;
    bool linked = false;
    // Compares addresses, not names. Adding a linked mesh again does nothing, even with another
    // area: the first area stays.
    for_each_mesh([&](const AreaMeshRef&, const MeshDataFile& m) { linked = linked || &m == mesh; });
    if (linked)
        return;
    AreaMeshRef* ref = push_back<AreaMeshRef>(mesh->name());
    ref->set_mesh(mesh);
    ref->set_area(area);
}

namespace {

void append_mesh(const MeshDataFile& mesh, std::vector<float>& vertices, std::vector<std::int32_t>& indices)
{
    // Must be taken before the insert: with 300 floats already present, base is 100 and the new
    // mesh's index 0 becomes 100.
    const std::int32_t base = std::int32_t(vertices.size() / 3);
    vertices.insert(vertices.end(), mesh.vertices().begin(), mesh.vertices().end());
    indices.reserve(indices.size() + mesh.indices().size());
    for (std::int32_t i : mesh.indices())
        indices.push_back(base + i);
}

} // namespace

// Appends to the arrays without clearing them, so existing content is kept and counted in the
// index shift.
void NavmeshGeometry::collect_geometry(std::vector<float>& vertices, std::vector<std::int32_t>& indices) const
{
    for_each_mesh([&](const AreaMeshRef&, const MeshDataFile& mesh) { append_mesh(mesh, vertices, indices); });
}

void NavmeshGeometry::collect_geometry(std::vector<float>& vertices, std::vector<std::int32_t>& indices,
                                       std::vector<std::uint8_t>& triangle_areas,
                                       const std::unordered_map<std::string, std::uint8_t>& area_ids) const
{
    for_each_mesh([&](const AreaMeshRef& ref, const MeshDataFile& mesh) {
        append_mesh(mesh, vertices, indices);
        const auto it = area_ids.find(ref.area());
        // An area name that is not in the map falls back to the walkable id instead of failing.
        const std::uint8_t id = it != area_ids.end() ? it->second : walkable_area_id;
        // One id per triangle, keeping the array parallel to the index triples: 12 indices add 4
        // ids.
        triangle_areas.insert(triangle_areas.end(), mesh.indices().size() / 3, id);
    });
}

} // namespace nav
