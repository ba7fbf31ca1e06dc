/*
 * Exposes the build settings of navmesh and volume nodes as script-callable setters. Each node
 * registers its base class's functions, then one setter per adjustable float, all made by a shared
 * helper that writes straight into the node's settings. The setters store whatever they receive,
 * so range checks have to happen before a build uses the values.
 */
#include "nav/inputs/navmesh_config.hpp"

#include "com/reflection/function.hpp"

namespace nav {

namespace {

namespace R = com::Reflection;

// One FLOAT parameter, no result: stores the argument into the field.
R::Function float_setter(const char* name, float* field)
{
    R::Function f;
    f.name = name;
    f.signature = {R::Type::FLOAT};
    f.returns = false;
    // Captures the bare field pointer, so the function must not be called after the node owning
    // the field is gone.
    f.call = [field](R::Arguments& args) { *field = R::slot_value<R::ValueFLOAT>(args, 0); };
    return f;
}

} // namespace

NavmeshConfigNode::NavmeshConfigNode(std::string name) : com::File(std::move(name)) {}
NavmeshConfigNode::~NavmeshConfigNode() noexcept(false) = default;

void NavmeshConfigNode::register_functions()
{
    com::File::register_functions();
    // A reference, not a copy: the setters keep addresses of these fields, and a local copy would
    // leave them dangling.
    NavmeshSettings& s = settings_;
    register_function(float_setter("set_cell_size", &s.cell_size));
    register_function(float_setter("set_cell_height", &s.cell_height));
    register_function(float_setter("set_agent_radius", &s.agent_radius));
    register_function(float_setter("set_agent_height", &s.agent_height));
    register_function(float_setter("set_agent_climb", &s.agent_climb));
    register_function(float_setter("set_walkable_slope_angle", &s.walkable_slope_angle));
    register_function(float_setter("set_min_region_area", &s.min_region_area));
    register_function(float_setter("set_merge_region_area", &s.merge_region_area));
    register_function(float_setter("set_max_edge_len", &s.max_edge_len));
    register_function(float_setter("set_max_simplification_error", &s.max_simplification_error));
}

VolumeConfigNode::VolumeConfigNode(std::string name) : com::File(std::move(name)) {}
VolumeConfigNode::~VolumeConfigNode() noexcept(false) = default;

// Only these three values can be set on a volume node; the names match the navmesh setters, but
// they write to this node's own settings.
void VolumeConfigNode::register_functions()
{
    com::File::register_functions();
    register_function(float_setter("set_cell_size", &settings_.cell_size));
    register_function(float_setter("set_cell_height", &settings_.cell_height));
    register_function(float_setter("set_agent_radius", &settings_.agent_radius));
}

} // namespace nav
