/*
 * Builds a scene's folder tree, keeps its table of area types and holds its mesh data.
 * initialize() creates the folders and stores a reference to each in parts_, through which the
 * other methods reach them. Once the scene's children start being erased, the erase callback makes
 * the managers finish pending path searches. release() then removes the runner links, stops
 * watching and drops the references, before the base class releases.
 */
#include "nav/scene/scene_navigation.hpp"

#include <cstdio>

#include "com/context_error.hpp"
#include "com/reflection/bind.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "nav/managers/terrain_navigation_manager.hpp"
#include "nav/managers/volume_navigation_manager.hpp"

namespace nav {

namespace R = com::Reflection;

namespace {

// Registered by initialize() under walkable_area_id with flag 1, the same values that area_id()
// and area_flags() return for unknown names.
constexpr const char* walkable_area = "walkable";

// The names of a resource path text: every piece between "/" (empty pieces included).
std::vector<std::string> split_path(const std::string& text)
{
    // For example, "props/rock/" gives "props", "rock" and an empty name, and an empty text gives
    // one empty name, so the result always has at least one element.
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t slash = text.find('/'); slash != std::string::npos; slash = text.find('/', start)) {
        names.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    names.push_back(text.substr(start));
    return names;
}

} // namespace

SceneNavigation::SceneNavigation(std::string name) : com::Folder(std::move(name)) {}
SceneNavigation::~SceneNavigation() noexcept(false) = default;

void SceneNavigation::initialize()
{
    com::Folder::initialize();
    parts_[geometry] = push_back<com::Folder>(std::string("geometry"))->ref();
    parts_[area_folders] = push_back<com::Folder>(std::string("area_types"))->ref();
    auto* generation = push_back<com::Folder>(std::string("generation"));
    parts_[navmesh_inputs] = generation->push_back<com::Folder>(std::string("navmeshes"))->ref();
    parts_[volume_inputs] = generation->push_back<com::Folder>(std::string("volumetric"))->ref();
    auto* graphs = push_back<com::Folder>(std::string("graphs"));
    parts_[navmeshes] = graphs->push_back<com::Folder>(std::string("navmeshes"))->ref();
    parts_[volumes] = graphs->push_back<com::Folder>(std::string("volumetric"))->ref();
    auto* pathfinding = push_back<com::Folder>(std::string("pathfinding"));
    parts_[terrain] = pathfinding->push_back<com::Folder>(std::string("terrain"))->ref();
    parts_[volumetric] = pathfinding->push_back<com::Folder>(std::string("volumetric"))->ref();
    // Entered directly rather than through register_area(), so it uses up no id or flag bit from
    // the counters and gets no folder under "area_types".
    area_types_[walkable_area] = AreaType{walkable_area_id, 1};
    // The scene's children go first when it is erased, "geometry" before the navigation items
    // and those before the managers: hearing the first of them go, the managers wait for
    // their searches while everything searched still stands.
    register_on_folder_erase(this);
    // Lets release() unregister only if initialize() got as far as registering.
    watching_children_ = true;
}

void SceneNavigation::on_folder_erase(com::Folder* folder, com::Folder* item)
{
    com::Folder::on_folder_erase(folder, item);
    // The wait is repeated for each child of the scene erased; items erased from other folders do
    // not trigger it.
    if (folder == this)
        wait_for_searches();
}

void SceneNavigation::release()
{
    // The links go first, while the scene's items can still be compared with the link targets.
    remove_runner_links();
    if (watching_children_) {
        unregister_on_folder_erase(this);
        watching_children_ = false;
    }
    // From here on part() throws, while terrain_manager() and volume_manager() return null.
    for (com::ItemRef& p : parts_)
        p.reset();
    com::Folder::release();
}

// For callers that cannot go on without the folder: it throws if the folder was erased, or if
// initialize() has not run yet.
com::Folder& SceneNavigation::part(Part which) const
{
    // Indexed by Part, so the order must match the enumerators; the texts serve only the error
    // message.
    static constexpr const char* names[part_count] = {
        "geometry",         "area_types",        "generation/navmeshes", "generation/volumetric",
        "graphs/navmeshes", "graphs/volumetric", "pathfinding/terrain",  "pathfinding/volumetric"};
    auto* found = static_cast<com::Folder*>(parts_[which].get());
    if (!found)
        throw com::context_error("[nav] Scene '" + name() + "' has no folder '" + names[which] + "'.");
    return *found;
}

// Registering a known name again returns its existing id and changes nothing, so callers may
// repeat it freely.
std::uint8_t SceneNavigation::register_area(const std::string& name)
{
    if (const auto it = area_types_.find(name); it != area_types_.end())
        return it->second.id;
    // Checked before either counter moves, so a refused area consumes no id and leaves the table
    // as it was.
    if (next_flag_bit_ > max_registered_areas) {
        std::fprintf(stderr,
                     "[nav] Area '%s' not registered: scene '%s' has no area flag bit left (%d areas at most).\n",
                     name.c_str(), this->name().c_str(), max_registered_areas);
        return 0;
    }
    // Each area gets a single bit of its own, so flags can be combined into a mask: with
    // next_flag_bit_ at 3 the flags are 8, and the next area gets 16. The flags are 16 bits wide,
    // so a bit number above 15 would be cut to 0.
    const AreaType area{std::uint8_t(next_area_id_++), std::uint16_t(1u << next_flag_bit_++)};
    area_types_[name] = area;
    // The folder only mirrors the table entry; if "area_types" is gone, the area is registered all
    // the same.
    if (auto* folders = static_cast<com::Folder*>(parts_[area_folders].get()))
        folders->push_back<com::Folder>(name);
    return area.id;
}

std::uint8_t SceneNavigation::area_id(const std::string& name) const
{
    const auto it = area_types_.find(name);
    return it == area_types_.end() ? walkable_area_id : it->second.id;
}

std::uint16_t SceneNavigation::area_flags(const std::string& name) const
{
    const auto it = area_types_.find(name);
    return it == area_types_.end() ? std::uint16_t(1) : it->second.flags;
}

MeshDataFile* SceneNavigation::create_mesh_data_glb(const std::string& name, const std::vector<std::string>& path,
                                                    const com::Frame* frame)
{
    auto* mesh = part(geometry).push_back<MeshDataFile>(name);
    mesh->load_glb(path, frame);
    return mesh;
}

// Both arrays are taken by value and moved on, so a caller that moves them in avoids copying the
// mesh.
MeshDataFile* SceneNavigation::create_mesh_data(const std::string& name, std::vector<float> vertices,
                                                std::vector<std::int32_t> indices)
{
    auto* mesh = part(geometry).push_back<MeshDataFile>(name);
    mesh->set_data(std::move(vertices), std::move(indices));
    return mesh;
}

MeshDataFile* SceneNavigation::find_mesh_data(const std::string& name) const
{
    return part(geometry).find<MeshDataFile>(name);
}

// A manager that was never created, or has no crowd, is skipped, so this can be called at any
// stage of the scene's life.
void SceneNavigation::wait_for_searches() const
{
    if (const TerrainNavigationManager* m = terrain_manager(); m && m->crowd())
        m->crowd()->wait_for_pending_paths();
    if (const VolumeNavigationManager* m = volume_manager(); m && m->crowd())
        m->crowd()->wait_for_pending_paths();
}

void SceneNavigation::register_functions()
{
    com::Folder::register_functions();
    // The id is widened to a 32-bit integer for the reflected call.
    register_function(
        R::bind("register_area", [this](const std::string& name) { return std::int32_t(register_area(name)); }));
    // Reflection passes the path as one text, split here into the names the C++ method expects,
    // and always without a frame.
    register_function(R::bind("create_mesh_data_glb", [this](const std::string& name, const std::string& path) {
        return static_cast<com::ContextItem*>(create_mesh_data_glb(name, split_path(path), nullptr));
    }));
    register_function(R::bind("find_mesh_data", [this](const std::string& name) {
        return static_cast<com::ContextItem*>(find_mesh_data(name));
    }));
    register_factory_functions();
}

} // namespace nav
