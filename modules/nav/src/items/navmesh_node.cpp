/*
 * Builds a navmesh from linked geometry and answers path queries on it. generate() gathers
 * triangles from the geometry item, settings from the config beside that item and area ids from
 * the scene, then hands them to the pathfinder. Queries forward to the pathfinder, and while it
 * does not exist they return nothing or leave their outputs untouched. initialize() must come
 * before generate(), and release() retires the crowd searches before it drops the pathfinder they
 * read.
 */
#include "nav/items/navmesh_node.hpp"

#include <array>
#include <cstdio>

#include "com/reflection/bind.hpp"
#include "items/item_support.hpp"
#include "nav/crowd/search_workers.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/navmesh/navmesh_pathfinder.hpp"
#include "nav/scene/scene_navigation.hpp"

namespace nav {

namespace R = com::Reflection;

NavmeshNode::NavmeshNode(std::string name) : com::File(std::move(name)) {}
NavmeshNode::~NavmeshNode() noexcept(false) = default;

NavmeshGeometry* NavmeshNode::geometry() const { return dynamic_cast<NavmeshGeometry*>(geometry_.get()); }
// Null clears the link. The getter casts the stored reference anew on each call, so callers must
// expect null for an empty link or an item of another type.
void NavmeshNode::set_geometry(NavmeshGeometry* geometry) { geometry_ = geometry ? geometry->ref() : com::ItemRef{}; }
SceneNavigation* NavmeshNode::scene() const { return dynamic_cast<SceneNavigation*>(scene_.get()); }
void NavmeshNode::set_scene(SceneNavigation* scene) { scene_ = scene ? scene->ref() : com::ItemRef{}; }

NavmeshConfigNode* NavmeshNode::config() const { return detail::config_beside<NavmeshConfigNode>(geometry()); }

void NavmeshNode::generate()
{
    const NavmeshGeometry* source = geometry();
    if (!pathfinder_ || !source) {
        std::fputs("[NavmeshNode] generate() called before initialize()\n", stderr);
        return;
    }
    const NavmeshConfigNode* configured = config();
    // Without a config beside the geometry, the defaults of NavmeshSettings apply.
    const NavmeshSettings settings = configured ? configured->settings() : NavmeshSettings{};
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    const SceneNavigation* owner = scene();
    if (!owner) {
        source->collect_geometry(vertices, indices);
        // This check precedes retire_searches(), so empty geometry leaves the earlier mesh and the
        // searches on it untouched.
        if (vertices.empty() || indices.empty()) {
            std::fputs("[NavmeshNode] no geometry linked — call geometry()->add_geometry() first\n", stderr);
            return;
        }
        detail::retire_searches(pathfinder_.get()); // no crowd search may read it while it is rebuilt
        pathfinder_->generate(vertices, indices, settings);
        return;
    }
    // The scene's area types become two tables: name to id, for tagging the triangles, and id to
    // flags, for the pathfinder.
    std::unordered_map<std::string, std::uint8_t> area_ids;
    std::array<std::uint16_t, 64> area_flags{};
    for (const auto& [name, area] : owner->area_types()) {
        // The flag table holds ids 0 to 63. An area with id 64 enters neither table, so its name
        // is not passed on to collect_geometry().
        if (area.id >= area_flags.size())
            continue;
        area_ids[name] = area.id;
        area_flags[area.id] = area.flags;
    }
    std::vector<std::uint8_t> triangle_areas;
    source->collect_geometry(vertices, indices, triangle_areas, area_ids);
    if (vertices.empty() || indices.empty()) {
        std::fputs("[NavmeshNode] no geometry linked\n", stderr);
        return;
    }
    detail::retire_searches(pathfinder_.get());
    pathfinder_->generate(vertices, indices, triangle_areas, area_flags, settings);
}

std::vector<glm::vec3> NavmeshNode::find_path(const glm::vec3& from, const glm::vec3& to) const
{
    return pathfinder_ ? pathfinder_->find_path(from, to) : std::vector<glm::vec3>{};
}

// Costs are given by area name and need the scene's area types to become per-id costs and an
// include mask. With no scene or no costs this is a plain find_path().
std::vector<glm::vec3> NavmeshNode::find_path_filtered(const glm::vec3& from, const glm::vec3& to,
                                                       const AreaCosts& costs) const
{
    if (!pathfinder_)
        return {};
    const SceneNavigation* owner = scene();
    if (!owner || costs.empty())
        return find_path(from, to);
    const ResolvedAreaCosts resolved = resolve_area_costs(owner->area_types(), costs);
    return pathfinder_->find_path_filtered(from, to, resolved.cost, resolved.include);
}

void NavmeshNode::debug_lines(std::vector<glm::vec3>& out) const
{
    if (pathfinder_)
        pathfinder_->debug_lines(out);
}

void NavmeshNode::input_geometry(std::vector<glm::vec3>& points, std::vector<std::int32_t>& indices) const
{
    if (pathfinder_)
        pathfinder_->input_geometry(points, indices);
}

// Appends nothing and reports nothing when the area name is unknown to the scene.
void NavmeshNode::area_mesh(const std::string& area, std::vector<glm::vec3>& points,
                            std::vector<std::int32_t>& indices) const
{
    const SceneNavigation* owner = scene();
    if (!pathfinder_ || !owner)
        return;
    const auto it = owner->area_types().find(area);
    if (it != owner->area_types().end())
        pathfinder_->area_mesh(it->second.id, points, indices);
}

void NavmeshNode::initialize()
{
    com::File::initialize();
    // A repeated initialize() keeps the existing pathfinder and the mesh built in it.
    if (!pathfinder_)
        pathfinder_ = std::make_unique<NavmeshPathfinder>();
}

void NavmeshNode::release()
{
    // Has to run while pathfinder_ still holds the object, since the searches are found by its
    // address.
    detail::retire_searches(pathfinder_.get(), true);
    pathfinder_.reset();
    geometry_.reset();
    com::File::release();
}

void NavmeshNode::register_functions()
{
    com::File::register_functions();
    register_function(R::bind("generate", [this]() { generate(); }));
    // Reflection callers get the path as an ARRAY of VEC3 values, and an empty ARRAY when there is
    // no pathfinder.
    register_function(R::bind("find_path", [this](const glm::vec3& from, const glm::vec3& to) {
        return detail::point_values(find_path(from, to));
    }));
    register_function(R::bind("config", [this]() { return static_cast<com::ContextItem*>(config()); }));
}

} // namespace nav
