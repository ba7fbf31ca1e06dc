/*
 * Stores each light as a folder under the system's own folder, holding the light itself, a link to
 * its frame and a subfolder of links to the objects that cast its shadows. Inserting checks the
 * path first and then fills the folder; the getters look the parts up by their fixed names. Shadow
 * casters are found from the object's side, through the links that point at it.
 */
#include "gfx/light_system.hpp"

#include <utility>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/index.hpp"
#include "gfx/light.hpp"
#include "gfx/object_system.hpp"
#include "scene/checked_path.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

LightSystem::LightSystem() : com::System(item_name(), {folder_name}) {}

LightSystem::~LightSystem() noexcept(false) = default;

com::ContextItem* LightSystem::clone() { return nullptr; }

com::Folder* LightSystem::checked_light_folder(const std::vector<std::string>& path) const
{
    com::Folder* lights = folder();
    ASSUMPTION(lights != nullptr);
    com::Folder* light_folder = detail::checked_path_folder(*lights, path, false);
    // Only a folder that stood already can hold these; the walk made nothing then.
    ASSUMPTION(!light_folder->contains(shadow_casters_name) && !light_folder->contains(com::Frame::link_name) &&
               !light_folder->contains(Light::default_name));
    return light_folder;
}

com::Folder* LightSystem::insert_light(const std::vector<std::string>& path, com::Frame* frame,
                                       std::unique_ptr<Light> light)
{
    // Checked before the path is walked. A light under another name would be missed by
    // get_light_props and erase_light, which search for the default name.
    ASSUMPTION(light != nullptr && light->name() == Light::default_name);
    com::Folder* light_folder = checked_light_folder(path);
    light_folder->push_back<com::Folder>(shadow_casters_name);
    light_folder->push_back<com::Link>(com::Frame::link_name, frame);
    // The light goes in last, when its frame link and caster folder are already in place.
    light_folder->insert_owned(std::move(light), light_folder->placement_back());
    return light_folder;
}

void LightSystem::erase_light(com::Folder* light_folder)
{
    ASSUMPTION(light_folder != nullptr && folder() != nullptr && light_folder->is_under(folder()));
    // Removes the parts in the reverse of their insertion order and leaves other items in the
    // folder alone.
    for (const std::string& name : {Light::default_name, com::Frame::link_name, shadow_casters_name})
        light_folder->erase(name);
    com::erase_empty_folders(light_folder, folder());
}

Light* LightSystem::get_light_props(com::Folder* folder) const
{
    return folder ? folder->find<Light>(Light::default_name) : nullptr;
}

com::Frame* LightSystem::get_frame(com::Folder* light_folder) const
{
    const com::Link* link = light_folder ? light_folder->find<com::Link>(com::Frame::link_name) : nullptr;
    // Null covers a missing folder, a missing link, a link without a target and a target that is
    // not a frame.
    return link ? dynamic_cast<com::Frame*>(link->target()) : nullptr;
}

com::Folder* LightSystem::get_shadow_casters(com::Folder* folder) const
{
    return folder ? folder->find<com::Folder>(shadow_casters_name) : nullptr;
}

// Common entry check of the three caster methods: the light folder must lie under this system's
// folder and the object under the objects folder.
com::Folder* LightSystem::checked_shadow_casters(com::Folder* light_folder, com::Folder* object) const
{
    ASSUMPTION(light_folder != nullptr && folder() != nullptr && light_folder->is_under(folder()));
    const com::Folder* objects = object_system()->get_objects_folder();
    ASSUMPTION(object != nullptr && objects != nullptr && object->is_under(objects));
    com::Folder* shadow_casters = get_shadow_casters(light_folder);
    ASSUMPTION(shadow_casters != nullptr);
    return shadow_casters;
}

// Searches the links pointing at the object, not the caster names, because a name may have been
// altered to keep it unique. Null means the object is not a caster of this light.
com::ContextItem* LightSystem::caster_link(const com::Folder& shadow_casters, const com::Folder& object)
{
    const auto* linkage = object.linkage();
    if (linkage == nullptr)
        return nullptr;
    // A snapshot: the set may change under whoever acts on the answer.
    const std::vector<com::Link*> links(linkage->begin(), linkage->end());
    // The object may be linked from other lights or places as well, so only a link lying directly
    // in this caster folder counts.
    for (com::Link* link : links)
        if (link->folder() == &shadow_casters)
            return link;
    return nullptr;
}

void LightSystem::insert_shadow_caster(com::Folder* light_folder, com::Folder* object)
{
    com::Folder* shadow_casters = checked_shadow_casters(light_folder, object);
    // An object can be a caster of the same light only once; a second insertion fails here.
    ASSUMPTION(caster_link(*shadow_casters, *object) == nullptr);
    // Objects from different folders may share a name, so the link name is made unique within the
    // caster folder.
    const std::string name = shadow_casters->generate_unique_name(object->name(), ".link");
    shadow_casters->push_back<com::Link>(name, object);
}

void LightSystem::erase_shadow_caster(com::Folder* light_folder, com::Folder* object)
{
    com::Folder* shadow_casters = checked_shadow_casters(light_folder, object);
    com::ContextItem* link = caster_link(*shadow_casters, *object);
    // Erasing an object that is not a caster is an error, not a no-op; has_shadow_caster can tell
    // beforehand.
    if (link == nullptr)
        UNREACHABLE();
    shadow_casters->erase(link);
}

// Arguments outside the light or object folders fail the check instead of giving false.
bool LightSystem::has_shadow_caster(com::Folder* light_folder, com::Folder* object) const
{
    return caster_link(*checked_shadow_casters(light_folder, object), *object) != nullptr;
}

} // namespace gfx
