#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/folder.hpp"
#include "com/link.hpp"

namespace nav {

class MeshDataFile;

// Area id of the area "walkable" and of every area name a table does not hold.
inline constexpr std::uint8_t walkable_area_id = 63;

// Link to one mesh file with the name of the area its triangles belong to.
class AreaMeshRef : public com::Link {
public:
    explicit AreaMeshRef(std::string name);
    ~AreaMeshRef() noexcept(false) override;

    // The target when it is a mesh file, else null.
    MeshDataFile* mesh() const;
    void set_mesh(MeshDataFile* mesh);
    const std::string& area() const { return area_; }
    void set_area(std::string area) { area_ = std::move(area); }

private:
    std::string area_ = "walkable";
};

// The folder of area-mesh links of one navmesh or volume.
class NavmeshGeometry : public com::Folder {
public:
    explicit NavmeshGeometry(std::string name);
    ~NavmeshGeometry() noexcept(false) override;

    // Links the mesh under its item name with the area; a mesh already linked keeps its area.
    void add_geometry(MeshDataFile* mesh, const std::string& area);

    // Appends all linked geometry; indices are raised by the vertices already in the output.
    void collect_geometry(std::vector<float>& vertices, std::vector<std::int32_t>& indices) const;
    // The same, and one area id per triangle from the table (63 for names it lacks).
    void collect_geometry(std::vector<float>& vertices, std::vector<std::int32_t>& indices,
                          std::vector<std::uint8_t>& triangle_areas,
                          const std::unordered_map<std::string, std::uint8_t>& area_ids) const;

    // "add_geometry" (ITEM mesh, STRING area): add_geometry for a mesh file, nothing for any other item.
    void register_functions() override;

private:
    template <class Visit>
    void for_each_mesh(Visit&& visit) const;
};

} // namespace nav
