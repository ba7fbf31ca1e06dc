/*
 * Keeps objects as folders below the objects folder. An object is such a folder with two links, to
 * its material and buffer, and four subfolders; the insert calls fill this layout into an empty
 * folder and the erase calls take it out. Frames and lights are held as links in the subfolders,
 * and whether one belongs to an object is found from the target's own list of links. Adding or
 * removing them demands an object below the objects folder, while the getters look into any folder
 * they are given.
 */
#include "gfx/object_system.hpp"

#include <array>
#include <vector>

#include "com/frame.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/material.hpp"
#include "scene/checked_path.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

const std::string material_link = "material.link";
const std::string buffer_link = "buffer.link";
const std::string frames_name = "frames";
const std::string uniforms_name = "uniforms";
const std::string lights_name = "lights";
const std::string skeletons_name = "skeletons";
// Not part of the layout: fill_layout does not create it, has_layout does not ask for it and
// erase_layout leaves it in place.
const std::string skeleton_link = "skeleton.link";

// The children that make a folder an object, in their order; erasing an object removes these.
const std::array<const std::string*, 6> layout_names = {&material_link, &buffer_link, &frames_name,
                                                        &uniforms_name, &lights_name, &skeletons_name};

// All six parts must be there, links as links and folders as folders; further children, such as a
// scissor file, do not matter.
bool has_layout(const com::Folder& folder)
{
    return folder.find<com::Link>(material_link) != nullptr && folder.find<com::Link>(buffer_link) != nullptr &&
        folder.find<com::Folder>(frames_name) != nullptr && folder.find<com::Folder>(uniforms_name) != nullptr &&
        folder.find<com::Folder>(lights_name) != nullptr && folder.find<com::Folder>(skeletons_name) != nullptr;
}

// The first link to `target` that lies directly in `folder`, or null.
com::Link* link_in(const com::Folder* folder, const com::ContextItem* target)
{
    const auto* links = target->linkage();
    if (folder == nullptr || links == nullptr)
        return nullptr;
    // A copy: the caller may erase the link it gets.
    const std::vector<com::Link*> copy(links->begin(), links->end());
    for (com::Link* link : copy)
        if (link->folder() == folder)
            return link;
    return nullptr;
}

// The caller's name, or a fresh "link<n>.link" when it gave none.
std::string frame_link_name(com::Folder& frames, const std::string& name)
{
    return name.empty() ? frames.generate_unique_name("link", ".link") : name;
}

// Gives null when the link is missing or its target is not a T, so callers cannot tell the two
// apart; the folder itself must not be null.
template <typename T>
T* link_target(const com::Folder* folder, const std::string& name)
{
    const auto* link = folder->find<com::Link>(name);
    return link ? dynamic_cast<T*>(link->target()) : nullptr;
}

} // namespace

ObjectSystem::ObjectSystem() : com::System(item_name(), {folder_name}) {}

ObjectSystem::~ObjectSystem() noexcept(false) = default;

com::ContextItem* ObjectSystem::clone() { return nullptr; }

// False for a null item and while there is no objects folder, so the assumptions built on it also
// refuse a null object.
bool ObjectSystem::is_below_objects(const com::ContextItem* item) const
{
    return item != nullptr && get_objects_folder() != nullptr && item->is_under(get_objects_folder());
}

com::Folder* ObjectSystem::insert_object(const std::vector<std::string>& path, Material* material, Buffer* buffer)
{
    com::Folder* folder =
        get_objects_folder() ? detail::path_folder_or_null(*get_objects_folder(), path, false, false) : nullptr;
    ASSUMPTION(folder != nullptr);
    // The folder must be new or already an object. With an object at (a, b), inserting at (a)
    // finds a folder that holds only b and breaks this invariant.
    INVARIANT(folder->empty() || has_layout(*folder));
    return fill_layout(folder, material, buffer);
}

com::Folder* ObjectSystem::insert_object_front(const std::vector<std::string>& path, Material* material, Buffer* buffer)
{
    com::Folder* folder =
        get_objects_folder() ? detail::path_folder_or_null(*get_objects_folder(), path, false, true) : nullptr;
    ASSUMPTION(folder != nullptr);
    INVARIANT(folder->empty() || has_layout(*folder));
    return fill_layout(folder, material, buffer);
}

com::Folder* ObjectSystem::fill_layout(com::Folder* folder, Material* material, Buffer* buffer)
{
    // An object already at the path comes back unchanged: its links keep their targets, and the
    // material and buffer passed in are ignored.
    if (!folder->empty())
        return folder;
    folder->push_back<com::Link>(material_link, material);
    folder->push_back<com::Link>(buffer_link, buffer);
    for (const std::string* name : {&frames_name, &uniforms_name, &lights_name, &skeletons_name})
        folder->push_back<com::Folder>(*name);
    return folder;
}

void ObjectSystem::erase_layout(com::Folder* object)
{
    for (const std::string* name : layout_names)
        object->erase(*name);
}

// Removes the layout, then the folders this leaves empty, with the objects folder as the bound. An
// object that still holds something else, such as a scissor file, is not empty and so is not one
// of them.
void ObjectSystem::erase_object(com::Folder* object)
{
    ASSUMPTION(is_below_objects(object));
    erase_layout(object);
    com::erase_empty_folders(object, get_objects_folder());
}

// Removes the object's folder with whatever else it holds, and leaves its parent in place even
// when that becomes empty.
void ObjectSystem::erase_object_only(com::Folder* object)
{
    ASSUMPTION(is_below_objects(object));
    erase_layout(object);
    object->folder()->erase(object);
}

// Null covers two refusals, a folder without frames and a frame that is already linked, so the
// adding calls need a single check and give a frame at most one link per object.
com::Folder* ObjectSystem::frames_for_new_link(com::Folder* object, com::Frame* frame) const
{
    com::Folder* frames = get_frames(object);
    return frames != nullptr && !has_frame(object, frame) ? frames : nullptr;
}

com::Link* ObjectSystem::push_frame_front(com::Folder* object, com::Frame* frame, const std::string& name)
{
    com::Folder* frames = frames_for_new_link(object, frame);
    ASSUMPTION(frames != nullptr);
    return frames->push_front<com::Link>(frame_link_name(*frames, name), frame);
}

com::Link* ObjectSystem::push_frame_back(com::Folder* object, com::Frame* frame, const std::string& name)
{
    com::Folder* frames = frames_for_new_link(object, frame);
    ASSUMPTION(frames != nullptr);
    return frames->push_back<com::Link>(frame_link_name(*frames, name), frame);
}

// The anchor is the name of a child of the frames folder, not of the frame a link leads to. The
// adding calls return the new link, whose name can serve as a later anchor.
com::Link* ObjectSystem::insert_frame_before(com::Folder* object, com::Frame* frame, const std::string& anchor,
                                             const std::string& name)
{
    com::Folder* frames = frames_for_new_link(object, frame);
    ASSUMPTION(frames != nullptr);
    return frames->insert_before<com::Link>(anchor, frame_link_name(*frames, name), frame);
}

com::Link* ObjectSystem::insert_frame_after(com::Folder* object, com::Frame* frame, const std::string& anchor,
                                            const std::string& name)
{
    com::Folder* frames = frames_for_new_link(object, frame);
    ASSUMPTION(frames != nullptr);
    return frames->insert_after<com::Link>(anchor, frame_link_name(*frames, name), frame);
}

void ObjectSystem::erase_frame(com::Folder* object, com::Frame* frame)
{
    ASSUMPTION(is_below_objects(object));
    com::Folder* frames = get_frames(object);
    ASSUMPTION(frames != nullptr && frame != nullptr && frame->linkage() != nullptr);
    com::Link* link = link_in(frames, frame);
    if (link == nullptr)
        UNREACHABLE();
    frames->erase(link);
}

void ObjectSystem::erase_frames(com::Folder* object)
{
    ASSUMPTION(is_below_objects(object));
    com::Folder* frames = get_frames(object);
    ASSUMPTION(frames != nullptr);
    // Emptied, not erased: the frames folder is part of the layout that has_layout asks for.
    frames->clear();
}

// A null frame or an object without a frames folder gives false, but an object outside the objects
// folder is a failure.
bool ObjectSystem::has_frame(com::Folder* object, com::Frame* frame) const
{
    ASSUMPTION(is_below_objects(object));
    return frame != nullptr && link_in(get_frames(object), frame) != nullptr;
}

void ObjectSystem::insert_light(com::Folder* object, com::Folder* light)
{
    ASSUMPTION(is_below_objects(object));
    ASSUMPTION(light != nullptr && light->is_under(light_system()->get_lights_folder()));
    ASSUMPTION(!has_light(object, light));
    com::Folder* lights = get_lights(object);
    ASSUMPTION(lights != nullptr);
    // The link is named after the light, made unique because lights from different folders may
    // share a name.
    lights->push_back<com::Link>(lights->generate_unique_name(light->name(), ".link"), light);
}

void ObjectSystem::erase_light(com::Folder* object, com::Folder* light)
{
    ASSUMPTION(is_below_objects(object));
    ASSUMPTION(light != nullptr && light->is_under(light_system()->get_lights_folder()));
    com::Folder* lights = get_lights(object);
    ASSUMPTION(lights != nullptr);
    com::Link* link = link_in(lights, light);
    if (link == nullptr)
        UNREACHABLE();
    lights->erase(link);
}

// Unlike in has_frame, a null light or a missing lights folder is a failure here, not false.
bool ObjectSystem::has_light(com::Folder* object, com::Folder* light) const
{
    ASSUMPTION(is_below_objects(object));
    ASSUMPTION(light != nullptr && light->is_under(light_system()->get_lights_folder()));
    com::Folder* lights = get_lights(object);
    ASSUMPTION(lights != nullptr);
    return link_in(lights, light) != nullptr;
}

void ObjectSystem::insert_scissor_file(com::Folder* collection, const glm::uvec4& rectangle)
{
    ASSUMPTION(is_below_objects(collection));
    collection->push_back<ScissorFile>(scissor_name, rectangle);
}

Material* ObjectSystem::get_material(const com::Folder* object) { return link_target<Material>(object, material_link); }

Buffer* ObjectSystem::get_buffer(const com::Folder* object) { return link_target<Buffer>(object, buffer_link); }

com::Folder* ObjectSystem::get_frames(const com::Folder* object) { return object->find<com::Folder>(frames_name); }

com::Folder* ObjectSystem::get_uniforms(const com::Folder* object) { return object->find<com::Folder>(uniforms_name); }

com::Folder* ObjectSystem::get_lights(const com::Folder* object) { return object->find<com::Folder>(lights_name); }

ObjectSystem::ScissorFile* ObjectSystem::get_scissor_file(const com::Folder* collection)
{
    return collection->find<ScissorFile>(scissor_name);
}

com::Folder* ObjectSystem::get_skeleton(const com::Folder* object)
{
    return link_target<com::Folder>(object, skeleton_link);
}

// Pairs by name: the link frames/a.link of an object has its skeleton behind skeletons/a.link of
// the same object. A link without a folder two levels up, or without a partner of its name, gives
// null.
com::Folder* ObjectSystem::get_instance_skeleton(const com::Link* frame_link)
{
    const com::Folder* frames = frame_link->folder();
    const com::Folder* object = frames ? frames->folder() : nullptr;
    if (object == nullptr)
        return nullptr;
    const auto* link = dynamic_cast<const com::Link*>(object->locate({skeletons_name, frame_link->name()}));
    return link ? dynamic_cast<com::Folder*>(link->target()) : nullptr;
}

void ObjectSystem::set_material(com::Folder* object, Material* material)
{
    ASSUMPTION(material != nullptr);
    auto* link = object->find<com::Link>(material_link);
    ASSUMPTION(link != nullptr);
    // The existing link is pointed elsewhere, so it keeps its name and its place among the
    // children.
    link->set_target(material);
}

} // namespace gfx
