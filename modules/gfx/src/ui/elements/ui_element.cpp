// The element's items, components, subscriptions and the events that climb to its parent.

#include "gfx/ui/elements/ui_element.hpp"

#include <utility>

#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/ui_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "layout_queue.hpp"
#include "subscriptions.hpp"

namespace gfx {

namespace {

glm::uvec4 window_box()
{
    const osi::Window* window = osi::get_window();
    ASSUMPTION(window != nullptr);
    // In the scissor order of low x, low y, width, height. It serves as the first clip, until
    // update_scissors() works out the real one.
    return glm::uvec4(0u, 0u, window->size().x, window->size().y);
}

} // namespace

std::vector<com::ItemRef>& detail::layout_queue()
{
    // Made on first use and kept until the program ends, so a mark can come before any UI object
    // exists or after they are gone.
    static std::vector<com::ItemRef> queue;
    return queue;
}

// Leaves the element without a scene and with zero pixels. update_scissors() and
// get_origin_from_scene_frame_link() need a scene, so one has to be set before they run.
UiElement::UiElement() : UiElement("ui_element", nullptr) {}

UiElement::UiElement(std::string name, com::Folder* scene) : UiElement(std::move(name), scene, glm::ivec2(0)) {}

UiElement::UiElement(std::string name, com::Folder* scene_folder, glm::ivec2 pixels)
    : com::Folder(std::move(name)), pixel_size(pixels), scene(scene_folder)
{
}

UiElement::~UiElement() noexcept(false) = default;

// Builds the element's own items and subscribes to those whose changes affect drawing. The size
// comes first because the rectangle is made from it.
void UiElement::initialize()
{
    com::Folder::initialize();
    compute_size();
    font_family = default_font_family;
    font_size = default_font_size;

    auto* frame_folder = push_back<com::Folder>(frame_folder_name);
    detail::watch_content(frame_folder->push_back<com::Frame>(), this);
    // The link starts without a target; setting one later calls on_target_changed(), which finds
    // the parent element.
    detail::watch_target(frame_folder->push_back<com::Link>(com::Frame::parent_link_name, nullptr), this);

    const glm::vec3 half(size / 2.0f, 0.0f);
    push_back<RectFile>(rect_name, AABB(-half, half));
    const glm::uvec4 whole_window = window_box();
    push_back<com::Folder>(background_name)->push_back<ScissorFile>(scissor_name, whole_window);
    push_back<com::Folder>(foreground_name)->push_back<ScissorFile>(scissor_name, whole_window);
    push_back<com::Folder>(lights_name);

    detail::watch_content(push_back<Transform>()->get_anchor(), this);
    detail::watch_content(push_back<State>(), this);
    // Only button 0 can press the element until another one is chosen.
    pointer_button = 0;
    mark_layout_dirty();
}

void UiElement::release()
{
    // The subscriptions end while the watched items still exist, because the getters reach them
    // through folders that are erased below.
    detail::leave_content(get_frame(), this);
    detail::leave_target(get_frame_parent_link(), this);
    // Checked here because the anchor is read through the transform, whereas the leave functions
    // themselves accept null.
    if (Transform* transform = get_transform())
        detail::leave_content(transform->get_anchor(), this);
    detail::leave_content(get_state(), this);
    for (const std::string& name :
         {frame_folder_name, background_name, foreground_name, lights_name, Transform::default_name, buffer_link_name})
        erase(name);
    com::Folder::release();
}

// Every watched item (frame, anchor, state, parent link) changes where or how the element is drawn.
void UiElement::on_content_changed(com::File* file)
{
    mark_layout_dirty();
    // The frame and anchor need only the new layout; a new state must also change the materials
    // and buffers drawn.
    if (file->name() == State::default_name)
        if (auto* state = dynamic_cast<State*>(file))
            on_state_changed(state);
}

void UiElement::on_target_changed(com::Link* link)
{
    mark_layout_dirty();
    if (link->name() != com::Frame::parent_link_name || link->target() == nullptr)
        return;
    // The target is the parent's frame, which lies in a frame folder inside the parent element, so
    // the parent is two folders up. A frame held elsewhere, not inside an element, makes this a
    // top element.
    const com::Folder* holder = link->target()->folder();
    parent = holder == nullptr ? nullptr : dynamic_cast<UiElement*>(holder->folder());
}

// Called once the last pending font has arrived, with the layout already marked.
void UiElement::on_fonts_loaded() {}

// Hooks: each passes the event one parent further up.
void UiElement::on_element_clicked(UiElement* child)
{
    // The child is passed on unchanged, so every level sees the same element however far the event
    // climbs. It ends at an element without a parent.
    if (parent != nullptr)
        parent->on_element_clicked(child);
}

void UiElement::on_element_dragged(UiElement* child, glm::vec2 position)
{
    if (parent != nullptr)
        parent->on_element_dragged(child, position);
}

void UiElement::on_element_pressed(UiElement* child, glm::vec2 position)
{
    if (parent != nullptr)
        parent->on_element_pressed(child, position);
}

void UiElement::on_element_key_pressed(UiElement* child, const std::string& key)
{
    if (parent != nullptr)
        parent->on_element_key_pressed(child, key);
}

void UiElement::on_element_text_entered(UiElement* child, const std::string& text)
{
    if (parent != nullptr)
        parent->on_element_text_entered(child, text);
}

void UiElement::on_element_changed(UiElement* child, std::int64_t value)
{
    if (parent != nullptr)
        parent->on_element_changed(child, value);
}

void UiElement::on_element_released_outside(UiElement* child, glm::vec2 position)
{
    if (parent != nullptr)
        parent->on_element_released_outside(child, position);
}

void UiElement::on_element_value_changed(UiElement* child, float value)
{
    if (parent != nullptr)
        parent->on_element_value_changed(child, value);
}

void UiElement::on_element_released(UiElement* child, glm::vec2 position)
{
    if (parent != nullptr)
        parent->on_element_released(child, position);
}

void UiElement::recalculate_objects() {}

// Runs after the state has changed and repoints the drawn objects on both sides to the materials
// and buffers of the new state.
void UiElement::on_state_changed(State* state)
{
    update_objects(get_foreground(), state->get_value());
    update_objects(get_background(), state->get_value());
}

// An element that stays passive takes no hover or press from the dispatch, though the hover walk
// still looks into its foreground.
bool UiElement::is_interactive() const { return false; }

// Own events: the parent hears of them through its hooks.
void UiElement::on_key_pressed(const std::string& key)
{
    // The element names itself as the child here, and the parent's hook then carries that pointer
    // further up.
    if (parent != nullptr)
        parent->on_element_key_pressed(this, key);
}

void UiElement::on_text_entered(const std::string& text)
{
    if (parent != nullptr)
        parent->on_element_text_entered(this, text);
}

void UiElement::on_dragged(glm::vec2 position)
{
    if (parent != nullptr)
        parent->on_element_dragged(this, position);
}

void UiElement::on_pressed(glm::vec2 position)
{
    if (parent != nullptr)
        parent->on_element_pressed(this, position);
}

void UiElement::on_released_outside(glm::vec2 position)
{
    if (parent != nullptr)
        parent->on_element_released_outside(this, position);
}

void UiElement::on_released(glm::vec2 position)
{
    if (parent != nullptr)
        parent->on_element_released(this, position);
}

void UiElement::on_rect_changed() {}

// Turns the pixel size into metres but leaves the rectangle alone; a new size shows only after
// set_rect() or apply_anchor() has used it.
void UiElement::compute_size() { size = ui_system()->pixels_to_meters(pixel_size); }

Transform* UiElement::get_transform() const { return own_transform.get(this); }

State* UiElement::get_state() const { return own_state.get(this); }

com::Frame* UiElement::get_frame() const { return own_frame.get(own_frame_folder.get(this)); }

com::Link* UiElement::get_frame_parent_link() const { return own_parent_link.get(own_frame_folder.get(this)); }

UiElement::RectFile* UiElement::get_rect_file() const { return own_rect.get(this); }

AABB UiElement::get_rect() const
{
    const RectFile* rect = get_rect_file();
    // Without a rectangle file the caller gets a default box instead of a failure.
    return rect == nullptr ? AABB{} : rect->get();
}

// Stores the box before calling on_rect_changed(), so the hook reads the new one from get_rect().
// Equal values are not filtered out, which is why apply_anchor() compares first.
void UiElement::set_rect(const glm::vec3& min, const glm::vec3& max)
{
    RectFile* rect = get_rect_file();
    if (rect == nullptr)
        return;
    rect->set(AABB(min, max));
    mark_layout_dirty();
    on_rect_changed();
}

com::Folder* UiElement::get_background() const { return own_background.get(this); }

com::Folder* UiElement::get_foreground() const { return own_foreground.get(this); }

void UiElement::mark_layout_dirty()
{
    // The flag keeps an element to one queue entry: three changes in a row add it once. It has to
    // be reset when the layout is done, or later marks are lost.
    if (layout_dirty)
        return;
    layout_dirty = true;
    detail::layout_queue().push_back(ref());
}

void UiElement::set_anchor(Transform* transform, float bottom, float left, float top, float right)
{
    // The order is bottom, left, top, right. Setting the anchor notifies its subscribers, so the
    // element watching it is marked for layout without a further call.
    transform->get_anchor()->set(bottom, left, top, right);
}

} // namespace gfx
