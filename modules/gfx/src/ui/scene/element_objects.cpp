// The render objects of elements below gfx/objects/ui, their refresh and their screen rectangles.

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include "gfx/buffer.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/object_system.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "../elements/subscriptions.hpp"

namespace gfx {

namespace {

} // namespace

// Builds the render objects of an element and, through insert_objects_in_folder, of the elements
// nested in its two sides; the two methods call each other down the tree. The collection's path
// mirrors the element's place in the scene, and the link stored on the element leads back to it.
void UiSystem::insert_objects(UiElement* element, bool front)
{
    com::Folder* scene = element->get_scene();
    // The path is derived from the element's place under its scene, so the element must be
    // attached before this call.
    ASSUMPTION(scene != nullptr && element->is_under(scene));
    com::Folder* objects = object_system()->get_objects_folder();
    const Path path = get_scene_object_path(scene, element);
    com::Folder* collection = front ? objects->push_front_folders(path) : objects->push_back_folders(path);
    // Emptying the collection lets a repeated call rebuild it without leaving the former pieces
    // behind.
    collection->clear();
    if (com::Link* link = element->find<com::Link>(object_folder_link_name))
        link->set_target(collection);
    else
        element->push_back<com::Link>(object_folder_link_name, collection);

    // Both side folders are made before any piece, background first, each with its scissor file. A
    // side without a scissor of its own starts with four zeros.
    for (com::Folder* side : {element->get_background(), element->get_foreground()}) {
        const UiElement::ScissorFile* own = side->find<UiElement::ScissorFile>(UiElement::scissor_name);
        object_system()->insert_scissor_file(collection->push_back<com::Folder>(side->name()),
                                             own != nullptr ? own->get() : glm::uvec4(0u));
    }
    insert_objects_in_folder(element, element->get_background(), scene, false);
    insert_objects_in_folder(element, element->get_foreground(), scene, false);
    // Comes last, when the objects and scissor files that the refresh may touch are in place.
    refresh_element(element);
}

void UiSystem::insert_objects_in_folder(UiElement* element, com::Folder* folder, com::Folder* scene, bool front)
{
    // The element's own pieces first, then its child elements: the order pieces made later
    // (a text's, once its fonts came) take at the front, so a child's collection never stands
    // between them and the side they draw on.
    const std::vector<com::Folder*> children = folder->subfolders();
    // A subfolder that is not an element counts as a drawable piece and must have an enabled
    // material and an enabled buffer.
    for (com::Folder* child : children) {
        if (dynamic_cast<UiElement*>(child) != nullptr)
            continue;
        Material* material = get_enabled_material(child);
        ASSUMPTION(material != nullptr);
        Buffer* buffer = get_enabled_buffer(child);
        ASSUMPTION(buffer != nullptr);
        insert_element_object(element, child, scene, get_frame(child), material, buffer, front);
    }
    for (com::Folder* child : children)
        if (auto* child_element = dynamic_cast<UiElement*>(child))
            insert_objects(child_element, false);
}

// With a null object_folder the object takes the element's own path and no link is stored, so the
// returned folder is then the direct way to reach it.
com::Folder* UiSystem::insert_element_object(UiElement* element, com::Folder* object_folder, com::Folder* scene,
                                             com::Frame* frame, Material* material, Buffer* buffer, bool front)
{
    const Path path = get_scene_object_path(scene, object_folder != nullptr ? object_folder : element);
    ObjectSystem* objects = object_system();
    com::Folder* object =
        front ? objects->insert_object_front(path, material, buffer) : objects->insert_object(path, material, buffer);
    objects->push_frame_back(object, frame, "");
    update_element_rect(element, scene);
    if (object_folder != nullptr) {
        if (com::Link* link = object_folder->find<com::Link>(object_folder_link_name))
            link->set_target(object);
        else
            object_folder->push_back<com::Link>(object_folder_link_name, object);
    }
    return object;
}

// Removes the render objects of an item, nested ones first. They are found by the item's path in
// the scene, so this must run while the item is still attached; an item without objects at that
// path is left alone.
void UiSystem::erase_objects(com::Folder* scene, com::ContextItem* item)
{
    com::Folder* objects = object_system()->get_objects_folder();
    // The path needs at least three parts, because the first three locate the layer's collection
    // below.
    const Path path = get_scene_object_path(scene, item);
    auto* found = dynamic_cast<com::Folder*>(objects->locate(path));
    if (found == nullptr)
        return;
    if (auto* element = dynamic_cast<UiElement*>(item)) {
        for (com::Folder* side : {element->get_foreground(), element->get_background()}) {
            const std::vector<com::Folder*> children = side->subfolders();
            for (com::Folder* child : children)
                erase_objects(scene, child);
        }
    }
    // The layer's and the scene's collections stay, so the scene is still drawn when its last
    // element has gone.
    auto* layer_collection = dynamic_cast<com::Folder*>(objects->locate({path[0], path[1], path[2]}));
    found->clear();
    // When the item's own collection is the layer's, it is emptied but not removed.
    if (found != layer_collection && layer_collection != nullptr)
        com::erase_empty_folders(found, layer_collection);
    // Without the link, has_objects reports false for the item again.
    if (auto* folder = dynamic_cast<com::Folder*>(item))
        folder->erase(object_folder_link_name);
}

// Must run while the element is still in the tree, since is_under decides whether a target lies
// inside it. A target that reads null is left untouched.
void UiSystem::clear_pointer_targets(const UiElement* element)
{
    const auto inside = [element](const com::ItemRef& target) {
        const com::ContextItem* item = target.get();
        return item != nullptr && (item == element || item->is_under(element));
    };
    // Decided before anything is erased: the targets may lie inside the element.
    const bool clear_hovered = inside(hovered);
    const bool clear_pressed = inside(pressed);
    const bool clear_focused = inside(focused);
    if (clear_hovered)
        hovered = com::ItemRef{};
    if (clear_pressed)
        pressed = com::ItemRef{};
    if (clear_focused)
        focused = com::ItemRef{};
}

// The order matters: the first three steps walk the element's subtree or its path in the scene, so
// they come before its contents are cleared and it leaves its parent folder.
void UiSystem::erase_element(UiElement* element)
{
    clear_pointer_targets(element);
    unsubscribe_elements(element);
    erase_objects(element->get_scene(), element);
    element->clear();
    element->folder()->erase(element);
}

// Descends through every subfolder, not just elements, because child elements sit inside plain
// side folders. An item that is not a folder ends the descent.
void UiSystem::unsubscribe_elements(com::ContextItem* item)
{
    auto* folder = dynamic_cast<com::Folder*>(item);
    if (folder == nullptr)
        return;
    if (auto* element = dynamic_cast<UiElement*>(folder)) {
        // An element listens to its frame's parent link, its frame and its anchor; these are left
        // one by one, while its state drops its content subscriptions as a whole.
        detail::leave_target(element->get_frame_parent_link(), element);
        detail::leave_content(element->get_frame(), element);
        if (Transform* transform = element->get_transform())
            detail::leave_content(transform->get_anchor(), element);
        if (State* state = element->get_state())
            detail::leave_all_content(state);
    }
    const std::vector<com::Folder*> children = folder->subfolders();
    for (com::Folder* child : children)
        unsubscribe_elements(child);
}

// Retargets the existing parent link, so repeated calls do not pile up links. The first call
// relies on the element's frame folder being there already.
void UiSystem::set_frame_parent(UiElement* element, com::Frame* frame)
{
    if (com::Link* link = element->get_frame_parent_link()) {
        link->set_target(frame);
        return;
    }
    element->find<com::Folder>(UiElement::frame_folder_name)->push_back<com::Link>(com::Frame::parent_link_name, frame);
}

// Works out the scene's view for this one element; callers refreshing several can compute the view
// once and use the other overload.
void UiSystem::refresh_element(UiElement* element) { refresh_element(element, scene_view(element->get_scene())); }

void UiSystem::refresh_element(UiElement* element, const SceneView& view)
{
    // The anchor is applied first, so the rectangle below is computed from the frame and extent as
    // they stand afterwards.
    element->apply_anchor(element->get_transform()->get_anchor());
    element->get_transform()->set_aabb(screen_rect(view, *element->get_frame(), element->get_rect()));
    element->recalculate_objects();
    element->update_scissors();
}

// Updates the screen rectangle alone, without applying the anchor or touching objects and
// scissors.
void UiSystem::update_element_rect(UiElement* element, com::Folder* scene)
{
    element->get_transform()->set_aabb(compute_screen_rect(element, scene, element->get_rect()));
}

// Gathers what the projections below need, taking the active camera or viewport where the scene
// has none of its own. The viewport's corners become fractions of the window: 400 to 800 in a
// window 800 wide gives 0.5 to 1.
UiSystem::SceneView UiSystem::scene_view(com::Folder* scene) const
{
    const Camera* camera = get_scene_camera(scene);
    if (camera == nullptr)
        camera = camera_system()->get_active_camera();
    ASSUMPTION(camera != nullptr);
    const com::Frame* camera_frame = camera_system()->get_frame(camera->folder());
    ASSUMPTION(camera_frame != nullptr);
    const Viewport* viewport = get_scene_viewport(scene);
    if (viewport == nullptr)
        viewport = viewport_system()->get_active_viewport();
    const glm::vec2 window_size(osi::get_window()->size());
    return SceneView{camera->matrix_projection() * camera_frame->in(), viewport->get_absolute_min() / window_size,
                     viewport->get_absolute_max() / window_size};
}

namespace {

// Projects a local point, divides by w and maps x and y from -1..1 into the viewport's part of the
// window. With a view from 0.5 to 1, a projected x of 0 becomes 0.5 and then 0.5 * 0.5 + 0.5 =
// 0.75. The depth is halved without the shift.
glm::vec4 to_window_fraction(const glm::mat4& matrix, const UiSystem::SceneView& view, const glm::vec3& point)
{
    glm::vec4 v = matrix * glm::vec4(point, 1.0f);
    v /= v.w;
    v = (v + glm::vec4(1.0f, 1.0f, 0.0f, 0.0f)) * 0.5f;
    const glm::vec2 xy = glm::vec2(v) * (view.high - view.low) + view.low;
    return glm::vec4(xy, v.z, v.w);
}

} // namespace

AABB UiSystem::screen_rect(const SceneView& view, const com::Frame& item_frame, const AABB& rect) const
{
    const glm::mat4 matrix = view.view_projection * item_frame.out();
    glm::vec4 p = to_window_fraction(matrix, view, rect.min);
    glm::vec4 q = to_window_fraction(matrix, view, rect.max);
    // The min corner is only raised and the max corner only lowered. A rectangle wholly left of
    // the view, 0.1 to 0.3 against a low of 0.5, thus ends with min 0.5 and max 0.3: crossed
    // corners mean nothing is visible.
    p.x = std::max(p.x, view.low.x);
    p.y = std::max(p.y, view.low.y);
    q.x = std::min(q.x, view.high.x);
    q.y = std::min(q.y, view.high.y);
    return AABB(glm::vec3(2.0f * p.x - 1.0f, 2.0f * p.y - 1.0f, p.z),
                glm::vec3(2.0f * q.x - 1.0f, 2.0f * q.y - 1.0f, q.z));
}

// Elements supply their own frame and other items are looked up with get_frame; either way the
// frame must exist.
const com::Frame& UiSystem::item_frame(const com::ContextItem* item) const
{
    const auto* element = dynamic_cast<const UiElement*>(item);
    const com::Frame* frame = element != nullptr ? element->get_frame() : get_frame(item);
    ASSUMPTION(frame != nullptr);
    return *frame;
}

AABB UiSystem::compute_screen_rect(const com::ContextItem* item, com::Folder* scene, const AABB& rect) const
{
    return screen_rect(scene_view(scene), item_frame(item), rect);
}

glm::vec2 UiSystem::screen_to_local(const com::ContextItem* item, glm::vec2 point, com::Folder* scene) const
{
    const SceneView view = scene_view(scene);
    const glm::mat4 matrix = view.view_projection * item_frame(item).out();
    glm::vec2 u = (point + glm::vec2(1.0f)) * 0.5f;
    u = (u - view.low) / (view.high - view.low);
    u = 2.0f * u - 1.0f;
    // The point is unprojected at depth 0, not at the item's own depth, and needs the division by
    // w before x and y are local coordinates.
    glm::vec4 w = glm::inverse(matrix) * glm::vec4(u, 0.0f, 1.0f);
    w /= w.w;
    return glm::vec2(w);
}

State* UiSystem::get_state(const UiElement* element) const { return element->get_state(); }

Transform* UiSystem::get_transform(const UiElement* element) const { return element->get_transform(); }

void UiSystem::set_state(UiElement* element, std::int32_t value) { element->get_state()->set_value(value); }

// Judges by the link that inserting leaves on the item, so an object inserted with a null
// object_folder does not count.
bool UiSystem::has_objects(const com::ContextItem* item) const
{
    const auto* folder = dynamic_cast<const com::Folder*>(item);
    return folder != nullptr && folder->find<com::Link>(object_folder_link_name) != nullptr;
}

} // namespace gfx
