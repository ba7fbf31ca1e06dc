// Upload of lights into a shader's uniform arrays of light structures. Names of every element
// member are made once, so an upload only looks locations up by name.

#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/point_light.hpp"
#include "gfx/shader.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

// These limits size the name arrays and also cap what set_light uploads, so an index can never run
// past the names. Lights beyond a limit are dropped silently.
constexpr std::uint32_t max_ambient_lights = 1;
constexpr std::uint32_t max_directional_lights = 1;
constexpr std::uint32_t max_point_lights = 20;

// For example, element("positions", 3) gives "positions[3]".
std::string element(const std::string& array, std::uint32_t index) { return array + "[" + std::to_string(index) + "]"; }

// make_names fills this by position in a braced list, so the order of the fields must match the
// order there. All are strings, so a swap would compile and upload values under the wrong names.
struct PointNames {
    std::string color, position, radius, atten_const, atten_lin, atten_quad, volume_position, volume_radius;
};

struct LightUniformNames {
    std::array<std::string, max_ambient_lights> ambient_color;
    std::array<std::string, max_directional_lights> directional_color, directional_direction;
    std::array<PointNames, max_point_lights> point;
    // The three count names come from these initialisers as soon as the struct is created;
    // make_names fills in only the arrays.
    std::string ambient_count = AmbientLight::count_uniform_name();
    std::string directional_count = DirectionalLight::count_uniform_name();
    std::string point_count = PointLight::count_uniform_name();
};

LightUniformNames make_names()
{
    LightUniformNames names;
    for (std::uint32_t i = 0; i < max_ambient_lights; ++i)
        names.ambient_color[i] = element(AmbientLight::array_uniform_name(), i) + AmbientLight::color_member_name();
    for (std::uint32_t i = 0; i < max_directional_lights; ++i) {
        const std::string base = element(DirectionalLight::array_uniform_name(), i);
        names.directional_color[i] = base + DirectionalLight::color_member_name();
        names.directional_direction[i] = base + DirectionalLight::direction_member_name();
    }
    // All 20 elements are named up front, whether or not a scene has that many lights.
    for (std::uint32_t i = 0; i < max_point_lights; ++i) {
        const std::string base = element(PointLight::array_uniform_name(), i);
        // The first six names are members of one array element. The last two belong to separate
        // arrays, for example "positions[3]" and "radii[3]", which set_light uses only with
        // deferred lighting.
        names.point[i] = {base + PointLight::color_member_name(),
                          base + PointLight::position_member_name(),
                          base + PointLight::radius_member_name(),
                          base + PointLight::atten_const_member_name(),
                          base + PointLight::atten_lin_member_name(),
                          base + PointLight::atten_quad_member_name(),
                          element("positions", i),
                          element("radii", i)};
    }
    return names;
}

const LightUniformNames& light_uniform_names()
{
    // A local static is built on the first call and then shared by all shaders. C++ makes that
    // first initialisation thread-safe, and the names are never changed afterwards.
    static const LightUniformNames names = make_names();
    return names;
}

// The frame of the light's folder; a directional or point light cannot do without one.
const com::Frame& light_frame(const Light& light)
{
    // The way to the frame goes from the light to its folder, from there to the link stored under
    // Frame::link_name, and then to the link's target. Each step is assumed to succeed.
    const com::Folder* light_folder = light.folder();
    ASSUMPTION(light_folder != nullptr);
    const auto* link = light_folder->find<com::Link>(com::Frame::link_name);
    ASSUMPTION(link != nullptr);
    const auto* frame = dynamic_cast<const com::Frame*>(link->target());
    ASSUMPTION(frame != nullptr);
    return *frame;
}

// The light of one child of a lights folder: a link to a light folder holding a light.
const Light& linked_light(const com::ContextItem* child)
{
    // A lights folder may hold nothing but such links: any other child fails here instead of being
    // skipped.
    const auto* link = dynamic_cast<const com::Link*>(child);
    ASSUMPTION(link != nullptr);
    const auto* light_folder = dynamic_cast<const com::Folder*>(link->target());
    ASSUMPTION(light_folder != nullptr);
    // The light is looked up by its default name, so a light stored in its folder under another
    // name is not found.
    const auto* light = light_folder->find<Light>(Light::default_name);
    ASSUMPTION(light != nullptr);
    return *light;
}

} // namespace

// Each count is both the next free array index and the number of lights uploaded so far, so the
// caller starts at zero and passes the same variables for every light. A full array returns before
// the increment: with 22 point lights, the first 20 take indices 0 to 19 and the count stays at
// 20.
void Shader::set_light(const Light& light, std::uint32_t& point_count, std::uint32_t& directional_count,
                       std::uint32_t& ambient_count)
{
    const LightUniformNames& names = light_uniform_names();
    switch (light.get_type()) {
    case Light::ambient_type: {
        if (ambient_count >= max_ambient_lights)
            return;
        // The post-increment uses the old count as the index and then counts the light, so the
        // first ambient light goes to element 0.
        try_set_uniform(names.ambient_color[ambient_count++], light.get_color());
        return;
    }
    case Light::directional_type: {
        if (directional_count >= max_directional_lights)
            return;
        const std::uint32_t index = directional_count++;
        try_set_uniform(names.directional_color[index], light.get_color());
        // The frame's world -z: the direction the light shines along, not normalised.
        const glm::vec3 direction = -glm::vec3(light_frame(light).out()[2]);
        try_set_uniform(names.directional_direction[index], direction);
        return;
    }
    case Light::point_type: {
        if (point_count >= max_point_lights)
            return;
        const std::uint32_t index = point_count++;
        const PointNames& point_names = names.point[index];
        // The static_cast relies on get_type() alone: a class that reports point_type must derive
        // from PointLight.
        const auto& point = static_cast<const PointLight&>(light);
        try_set_uniform(point_names.color, point.get_color());
        // The position is worked out once, since deferred lighting sends it a second time below.
        const glm::vec3 position = light_frame(point).position_in_world_space();
        try_set_uniform(point_names.position, position);
        try_set_uniform(point_names.radius, point.get_radius());
        try_set_uniform(point_names.atten_const, point.get_atten_const());
        try_set_uniform(point_names.atten_lin, point.get_atten_lin());
        try_set_uniform(point_names.atten_quad, point.get_atten_quad());
        // Deferred lighting also gets position and radius in the separate volume arrays, at the
        // same index as the light's structure, so the two stay matched.
        if (get_lighting() == DEFERRED) {
            try_set_uniform(point_names.volume_position, position);
            try_set_uniform(point_names.volume_radius, point.get_radius());
        }
        return;
    }
    // A light of another type is ignored and raises no count.
    default:
        return;
    }
}

namespace {

// The counts are unsigned here and are cast because the uniforms take signed integers. Both
// set_lights overloads call this after their loops, when the counts are final.
void upload_counts(Shader& shader, const LightCounts& counts)
{
    const LightUniformNames& names = light_uniform_names();
    shader.try_set_uniform(names.ambient_count, static_cast<std::int32_t>(counts.ambient));
    shader.try_set_uniform(names.directional_count, static_cast<std::int32_t>(counts.directional));
    shader.try_set_uniform(names.point_count, static_cast<std::int32_t>(counts.point));
}

} // namespace

// Uploads one folder's lights in child order. Duplicates are not looked for: a light linked twice
// takes two elements. An empty folder is valid and uploads three zero counts.
void Shader::set_lights(const com::Folder* lights)
{
    ASSUMPTION(lights != nullptr);
    LightCounts counts;
    for (const com::ContextItem* child : lights->items())
        set_light(linked_light(child), counts.point, counts.directional, counts.ambient);
    upload_counts(*this, counts);
}

// Merges several folders into one upload, in the order given, and returns how many lights of each
// type were sent. A light shared between folders is sent once: folders holding L1, L2 and L2, L3
// use three elements, not four.
LightCounts Shader::set_lights(const std::vector<const com::Folder*>& lights_folders)
{
    LightCounts counts;
    // Lights are told apart by address, so two separate lights with equal values both count.
    std::unordered_set<const Light*> uploaded;
    for (const com::Folder* lights : lights_folders) {
        ASSUMPTION(lights != nullptr);
        for (const com::ContextItem* child : lights->items()) {
            const Light& light = linked_light(child);
            // insert().second is true only the first time an address is seen, so later links to
            // the same light are passed over.
            if (uploaded.insert(&light).second)
                set_light(light, counts.point, counts.directional, counts.ambient);
        }
    }
    // The counts are sent even when they are zero, so that numbers from an earlier upload do not
    // stay in force.
    upload_counts(*this, counts);
    return counts;
}

} // namespace gfx
