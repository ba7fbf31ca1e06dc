// The UI system's scenes, layers, item lookups and default materials.

#include "gfx/ui/ui_system.hpp"

#include <algorithm>

#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "../elements/layout_queue.hpp"
#include "scene_drawing.hpp"

namespace gfx {

namespace {

// The link of this name in a scene's frame folder says what the scene's frame hangs on: the
// camera's frame after assign_camera_to_scene, or the given item after assign_object_to_scene.
const std::string frame_parent_link_name = com::Frame::parent_link_name;

// A missing link, a link without a target and a target of another type all give null, so callers
// need one check for the three cases.
template <typename T>
T* link_target(const com::Link* link)
{
    return link == nullptr ? nullptr : dynamic_cast<T*>(link->target());
}

} // namespace

UiSystem::UiSystem() : com::Library(item_name()) {}

UiSystem::~UiSystem() noexcept(false) = default;

com::ContextItem* UiSystem::clone() { return nullptr; }

// `scenes` is set here and nulled in release(). Methods such as create_scene and get_scene use it
// unchecked, so they may be called only between the two.
void UiSystem::initialize()
{
    com::Library::initialize();
    scenes = folder()->push_back<com::Folder>(scenes_folder_name);
    root_frame = scenes->push_back<com::Frame>();
}

void UiSystem::release()
{
    if (scenes != nullptr) {
        // Unsubscribing walks the elements, so it has to come before the erase that destroys them.
        unsubscribe_elements(scenes);
        folder()->erase(scenes);
    }
    scenes = nullptr;
    root_frame = nullptr;
    laid_out_scenes.clear();
    // Joined meshes hold GL objects: they go while the context lives.
    drawings.clear();
    // The queue lives outside this object, so it is not emptied wholesale: the entries whose
    // elements died with the scenes go, and entries that still refer to something stay.
    std::erase_if(detail::layout_queue(), [](const com::ItemRef& entry) { return entry.expired(); });
    hovered = pressed = focused = com::ItemRef{};
    active_scene = com::ItemRef{};
    com::Library::release();
}

// Most methods below assert this. After release() it answers false instead of following a null
// folder. The scenes folder itself is not counted on here, which is why get_scene_camera names it
// separately.
bool UiSystem::lies_in_scenes(const com::ContextItem* item) const
{
    return item != nullptr && scenes != nullptr && item->is_under(scenes);
}

// A null folder is accepted so that lookups can be chained: get_buffer_link passes on what
// get_object returns, which is null for an item without an object.
com::Link* UiSystem::find_link(const com::Folder* folder, const std::string& name) const
{
    return folder == nullptr ? nullptr : folder->find<com::Link>(name);
}

com::Frame* UiSystem::find_scene_frame(const com::Folder* scene)
{
    const auto* frame_folder = scene->find<com::Folder>(frame_folder_name);
    return frame_folder == nullptr ? nullptr : frame_folder->find<com::Frame>(com::Frame::default_name);
}

// A scene is two parallel trees: its own folder holds the elements, and a collection of the same
// name below the objects folder holds what is drawn for them. The object link joins the two, and
// both start with the default layer. No camera link is made, so get_scene_camera returns null
// until a camera is assigned.
com::Folder* UiSystem::create_scene(const std::string& name)
{
    com::Folder* objects = object_system()->get_objects_folder();
    // A name in use stops here, before the collection is touched.
    ASSUMPTION(!name.empty() && !scenes->contains(name));
    com::Folder* scene = scenes->push_back<com::Folder>(name);
    com::Folder* collection = objects->push_back_folders({scenes_folder_name, name});
    scene->push_back<com::Link>(object_folder_link_name, collection);
    scene->push_back<com::Link>(viewport_link_name, viewport_system()->get_default_viewport());
    scene->push_back<com::Folder>(frame_folder_name)->push_back<com::Frame>();
    scene->push_back<com::Folder>(default_layer_name);
    collection->push_back<com::Folder>(default_layer_name);
    return scene;
}

// Takes down both trees of the scene, its buffers and its drawings. The scene must lie directly in
// the scenes folder, and the caller's pointer is dangling afterwards.
void UiSystem::erase_scene(com::Folder* scene)
{
    ASSUMPTION(scene != nullptr && scene->folder() == scenes);
    // The collection is reached through a link inside the scene, and the buffers through the
    // scene's name, so both are looked up before the scene is erased.
    com::Folder* collection = get_scene_objects(scene);
    // The buffers made for its elements lie at their object paths below the scene's name.
    auto* own_buffers =
        dynamic_cast<com::Folder*>(buffer_system()->get_buffers_folder()->locate({scenes_folder_name, scene->name()}));
    unsubscribe_elements(scene);
    scenes->erase(scene);
    if (collection != nullptr)
        collection->folder()->erase(collection);
    if (own_buffers != nullptr)
        own_buffers->folder()->erase(own_buffers);
    // Their GL objects go now, while the context lives.
    std::erase_if(drawings, [](const auto& drawing) { return drawing->collection() == nullptr; });
    std::erase_if(laid_out_scenes, [](const LaidOutScene& known) { return known.scene.expired(); });
}

com::Folder* UiSystem::get_scene(const std::string& name) const { return scenes->find<com::Folder>(name); }

Camera* UiSystem::get_scene_camera(com::Folder* scene) const
{
    ASSUMPTION(scene != nullptr && (scene == scenes || lies_in_scenes(scene)));
    return link_target<Camera>(find_link(scene, camera_link_name));
}

// The origin cancels the camera's centre and lies 0.01 beyond the near plane, so that the scene's
// own plane is not cut off by it. A centre of (400, 300) and a near distance of 0.1 give (-400,
// -300, -0.11). The scene must already have its frame, which create_scene makes.
void UiSystem::place_scene_frame(com::Folder* scene, const Camera& camera)
{
    const glm::vec2 c = camera.get_center();
    const glm::vec3 origin(-c.x, -c.y, -camera.get_near() - 0.01f);
    // Every refresh places the frame: an unchanged origin must not make each element's frame
    // below it drop its matrices.
    com::Frame* frame = get_scene_frame(scene);
    if (frame->origin() != origin)
        frame->set_origin(origin);
}

// `camera` must not be null, since its folder is read to find its frame. The link is made once and
// then retargeted, so a later call replaces the camera.
void UiSystem::assign_camera_to_scene(com::Folder* scene, Camera* camera, bool keep_frame)
{
    ASSUMPTION(lies_in_scenes(scene));
    com::Link* link = find_link(scene, camera_link_name);
    if (link == nullptr)
        link = scene->push_back<com::Link>(camera_link_name, nullptr);
    link->set_target(camera);
    com::Frame* camera_frame = camera_system()->get_frame(camera->folder());
    // With `keep_frame` the scene takes the camera but its frame keeps its present parent and
    // origin.
    if (keep_frame)
        return;
    get_scene_frame_folder(scene)->push_back<com::Link>(frame_parent_link_name, camera_frame);
    place_scene_frame(scene, *camera);
}

// A scene without a viewport link is left as it is; create_scene gives a new scene one that points
// to the default viewport.
void UiSystem::assign_viewport_to_scene(com::Folder* scene, Viewport* viewport)
{
    if (com::Link* link = find_link(scene, viewport_link_name))
        link->set_target(viewport);
}

// Hangs the scene's frame on an item instead of a camera. The frame's origin is not touched here,
// unlike in assign_camera_to_scene.
com::Link* UiSystem::assign_object_to_scene(com::Folder* scene, com::ContextItem* item)
{
    ASSUMPTION(lies_in_scenes(scene));
    return get_scene_frame_folder(scene)->push_back<com::Link>(frame_parent_link_name, item);
}

// Climbs from the item to the scene and reverses the names: `title` in layer `top` of scene `menu`
// gives the scenes folder's name, `menu`, `top`, `title`. The item must lie under the scene, or
// the climb would run past the root. erase_scene relies on this shape to find a scene's buffers.
UiSystem::Path UiSystem::get_scene_object_path(com::Folder* scene, const com::ContextItem* item) const
{
    ASSUMPTION(scene != nullptr && item != nullptr && item->is_under(scene));
    Path path{item->name()};
    for (const com::Folder* owner = item->folder(); owner != scene; owner = owner->folder())
        path.push_back(owner->name());
    path.push_back(scene->name());
    path.push_back(scenes_folder_name);
    std::reverse(path.begin(), path.end());
    return path;
}

com::Folder* UiSystem::get_scene_objects(com::Folder* scene) const
{
    return link_target<com::Folder>(find_link(scene, object_folder_link_name));
}

com::Folder* UiSystem::get_scene_frame_folder(com::Folder* scene) const
{
    return scene->find<com::Folder>(frame_folder_name);
}

com::Frame* UiSystem::get_scene_frame(com::Folder* scene) const { return find_scene_frame(scene); }

Viewport* UiSystem::get_scene_viewport(com::Folder* scene) const
{
    return link_target<Viewport>(find_link(scene, viewport_link_name));
}

// Null when the frame folder or the parent link is missing, or when the link has no target.
com::ContextItem* UiSystem::get_scene_frame_parent(com::Folder* scene) const
{
    const com::Link* link = find_link(get_scene_frame_folder(scene), frame_parent_link_name);
    return link == nullptr ? nullptr : link->target();
}

// Adds the layer at the same end of the scene and of its object collection, so that both keep
// their layers in one order. The front is the bottom layer and the back is the top one.
com::Folder* UiSystem::insert_layer(com::Folder* scene, const std::string& layer, bool front)
{
    com::Folder* objects = object_system()->get_objects_folder();
    // The scene's name is checked for the layer first, so a clash leaves the collection alone.
    ASSUMPTION(!scene->contains(layer));
    const Path path{scenes_folder_name, scene->name(), layer};
    if (front) {
        objects->push_front_folders(path);
        return scene->push_front<com::Folder>(layer);
    }
    objects->push_back_folders(path);
    return scene->push_back<com::Folder>(layer);
}

com::Folder* UiSystem::insert_scene_layer_top(com::Folder* scene, const std::string& layer)
{
    ASSUMPTION(lies_in_scenes(scene));
    return insert_layer(scene, layer, false);
}

com::Folder* UiSystem::insert_scene_layer_bottom(com::Folder* scene, const std::string& layer)
{
    ASSUMPTION(lies_in_scenes(scene));
    return insert_layer(scene, layer, true);
}

// `existing` is used by its name alone, so a layer of that name has to be present in both the
// scene and its collection.
com::Folder* UiSystem::insert_scene_layer_above(com::Folder* scene, com::Folder* existing, const std::string& layer)
{
    ASSUMPTION(lies_in_scenes(scene));
    ASSUMPTION(lies_in_scenes(existing));
    auto* collection =
        dynamic_cast<com::Folder*>(object_system()->get_objects_folder()->locate({scenes_folder_name, scene->name()}));
    // Both folders are checked before either is changed; a clash found halfway would leave a layer
    // in one tree without its partner in the other.
    ASSUMPTION(collection != nullptr && !scene->contains(layer) && !collection->contains(layer));
    collection->insert_after<com::Folder>(existing->name(), layer);
    return scene->insert_after<com::Folder>(existing->name(), layer);
}

// The mirror of insert_scene_layer_above: the new layer goes directly before `existing` in both
// trees, with the same conditions.
com::Folder* UiSystem::insert_scene_layer_under(com::Folder* scene, com::Folder* existing, const std::string& layer)
{
    ASSUMPTION(lies_in_scenes(scene));
    ASSUMPTION(lies_in_scenes(existing));
    auto* collection =
        dynamic_cast<com::Folder*>(object_system()->get_objects_folder()->locate({scenes_folder_name, scene->name()}));
    ASSUMPTION(collection != nullptr && !scene->contains(layer) && !collection->contains(layer));
    collection->insert_before<com::Folder>(existing->name(), layer);
    return scene->insert_before<com::Folder>(existing->name(), layer);
}

// Climbs until the parent is the scene, so an item lying directly in the scene is returned itself.
// For an item outside the scene the climb ends at its topmost ancestor, not at null.
com::ContextItem* UiSystem::get_element_layer(com::Folder* scene, com::ContextItem* item) const
{
    com::ContextItem* current = item;
    while (current->folder() != nullptr && current->folder() != scene)
        current = current->folder();
    return current;
}

glm::vec2 UiSystem::pixels_to_meters(glm::ivec2 pixels) const
{
    const osi::Window* window = osi::get_window();
    ASSUMPTION(window != nullptr);
    const glm::vec2 window_size(window->size());
    return glm::vec2(pixels) / window_size * window_size * window->get_pixel_size_in_meters();
}

// Null means that the item is no folder or has no object link. StaticText uses this to tell
// whether it is drawn at all.
com::Folder* UiSystem::get_object(const com::ContextItem* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    const auto* folder = dynamic_cast<const com::Folder*>(item);
    return folder == nullptr ? nullptr : link_target<com::Folder>(find_link(folder, object_folder_link_name));
}

com::Link* UiSystem::get_object_link(const com::ContextItem* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    const auto* folder = dynamic_cast<const com::Folder*>(item);
    return folder == nullptr ? nullptr : find_link(folder, object_folder_link_name);
}

// An element keeps its frame in a subfolder named as in a scene, so this lookup matches
// find_scene_frame. An item without that subfolder gives null.
com::Frame* UiSystem::get_frame(const com::ContextItem* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    const auto* folder = dynamic_cast<const com::Folder*>(item);
    const auto* frame_folder = folder == nullptr ? nullptr : folder->find<com::Folder>(frame_folder_name);
    return frame_folder == nullptr ? nullptr : frame_folder->find<com::Frame>(com::Frame::default_name);
}

namespace {

// Creates the folder when it is missing, so asking for an element's materials or buffers folder
// can change the tree. The getters built on linked() only look and leave the tree alone.
com::Folder* child_folder(com::Folder* item, const std::string& name)
{
    if (auto* found = item->find<com::Folder>(name))
        return found;
    return item->push_back<com::Folder>(name);
}

// Follows item, subfolder, link and target, and gives null as soon as one of them is missing or
// the target is not a T.
template <typename T>
T* linked(const com::Folder* item, const std::string& folder_name, const std::string& link_name)
{
    const auto* folder = item->find<com::Folder>(folder_name);
    return folder == nullptr ? nullptr : link_target<T>(folder->find<com::Link>(link_name));
}

} // namespace

com::Folder* UiSystem::get_materials_folder(com::Folder* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    return child_folder(item, UiElement::materials_name);
}

com::Folder* UiSystem::get_buffers_folder(com::Folder* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    return child_folder(item, UiElement::buffers_name);
}

Material* UiSystem::get_enabled_material(const com::Folder* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    return linked<Material>(item, UiElement::materials_name, UiElement::enabled_link);
}

Material* UiSystem::get_hovered_material(const com::Folder* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    return linked<Material>(item, UiElement::materials_name, UiElement::hovered_link);
}

Material* UiSystem::get_pressed_material(const com::Folder* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    return linked<Material>(item, UiElement::materials_name, UiElement::pressed_link);
}

Buffer* UiSystem::get_enabled_buffer(const com::Folder* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    return linked<Buffer>(item, UiElement::buffers_name, UiElement::enabled_link);
}

Buffer* UiSystem::get_hovered_buffer(const com::Folder* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    return linked<Buffer>(item, UiElement::buffers_name, UiElement::hovered_link);
}

Buffer* UiSystem::get_pressed_buffer(const com::Folder* item) const
{
    ASSUMPTION(lies_in_scenes(item));
    return linked<Buffer>(item, UiElement::buffers_name, UiElement::pressed_link);
}

// The folder's own buffer link wins; without a usable one the link in its render object's folder
// is followed. That second way goes through get_object, so the folder must then lie in the scenes.
Buffer* UiSystem::get_buffer(const com::Folder* object_folder) const
{
    if (auto* own = link_target<Buffer>(find_link(object_folder, UiElement::buffer_link_name)))
        return own;
    return link_target<Buffer>(get_buffer_link(object_folder));
}

com::Link* UiSystem::get_buffer_link(const com::Folder* object_folder) const
{
    return find_link(get_object(object_folder), UiElement::buffer_link_name);
}

void UiSystem::insert_default_materials()
{
    MaterialSystem* materials = material_system();
    rect_material = materials->insert_default_material("rect_material", {"rect_materials"}, glm::vec3(1.0f));
    enabled_material = materials->insert_default_material("enabled_material", {"state_materials"}, glm::vec3(0.3f));
    hovered_material = materials->insert_default_material("hovered_material", {"state_materials"}, glm::vec3(0.5f));
    pressed_material = materials->insert_default_material("pressed_material", {"state_materials"}, glm::vec3(0.7f));
}

} // namespace gfx
