// Pointer and text dispatch over the active scene: which element is hovered, which one holds
// the current press and which one takes typed text and keys. The four references are weak, so
// an element or scene erased through the tree reads as none.

#include <vector>

#include "gfx/ui/ui_system.hpp"
#include "osi/index.hpp"
#include "osi/input/input_devices.hpp"
#include "osi/input/input_system.hpp"
#include "osi/window.hpp"

namespace gfx {

namespace {

// Window pixels (y down) to the window's normalised device coordinates (y up).
glm::vec2 to_device(glm::vec2 pixels)
{
    const glm::vec2 window(osi::get_window()->size());
    // In an 800 by 600 window, pixel (200, 150) gives 200 / 800 * 2 - 1 = -0.5 on both axes, and
    // flipping y makes it (-0.5, 0.5).
    glm::vec2 device = pixels / window * 2.0f - 1.0f;
    device.y = -device.y;
    return device;
}

// The box is compared with device coordinates, so callers convert pixels first. An element without
// a transform is never hit.
bool inside(const UiElement& element, glm::vec2 device)
{
    const Transform* transform = element.get_transform();
    return transform != nullptr && transform->get_aabb().contains_xy(device);
}

UiElement* element_of(const com::ItemRef& ref) { return static_cast<UiElement*>(ref.get()); }

bool same_button(const UiElement& element, int button)
{
    // The sign is tested before the cast, since -1 would otherwise turn into the largest unsigned
    // value.
    return button >= 0 && element.get_pointer_button() == static_cast<std::uint32_t>(button);
}

// The child folders as weak references: state changes may run element code that edits the tree.
std::vector<com::ItemRef> child_folders(com::Folder* folder)
{
    std::vector<com::ItemRef> children;
    const std::vector<com::Folder*>& folders = folder->subfolders();
    children.reserve(folders.size());
    for (com::Folder* child : folders)
        children.push_back(child->ref());
    return children;
}

} // namespace

UiElement* UiSystem::get_hovered() const { return element_of(hovered); }
UiElement* UiSystem::get_pressed() const { return element_of(pressed); }
UiElement* UiSystem::get_focused() const { return element_of(focused); }
com::Folder* UiSystem::get_active_scene() const { return static_cast<com::Folder*>(active_scene.get()); }

// Returns true as soon as an element takes the hover, which also ends the walk in the folders
// above. Siblings not yet visited then keep their state, which is why the previously hovered
// element is reset by hand.
bool UiSystem::update_hover(com::Folder* folder, glm::vec2 position)
{
    const std::vector<com::ItemRef> children = child_folders(folder);
    // Last child first: what is drawn last lies on top.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* child = static_cast<com::Folder*>(it->get());
        // A state change earlier in this walk may have erased the child or moved it to another
        // folder; both cases are skipped.
        if (child == nullptr || child->folder() != folder)
            continue;
        auto* element = dynamic_cast<UiElement*>(child);
        if (element == nullptr) {
            if (update_hover(child, position))
                return true;
            continue;
        }
        if (!element->is_interactive()) {
            // A passive element takes no hover itself, but interactive elements may lie in its
            // foreground.
            if (com::Folder* side = element->get_foreground(); side != nullptr && update_hover(side, position))
                return true;
            continue;
        }
        UiElement* held = get_pressed();
        if (inside(*element, position)) {
            // While an element is held, no element takes the hover, and the one under the pointer
            // keeps the state it had.
            if (held != nullptr)
                continue;
            UiElement* before = get_hovered();
            set_state(element, State::HOVERED);
            if (before != nullptr && before != element)
                set_state(before, State::ENABLED);
            hovered = element->ref();
            return true;
        }
        // The held element keeps its pressed look when the pointer slides off it;
        // on_pointer_release decides its next state.
        if (element == held)
            continue;
        set_state(element, State::ENABLED);
        if (element == get_hovered())
            hovered = com::ItemRef{};
    }
    return false;
}

void UiSystem::on_pointer_move(glm::ivec2 position)
{
    com::Folder* scene = get_active_scene();
    if (scene == nullptr)
        return;
    const glm::vec2 device = to_device(glm::vec2(position));
    update_hover(scene, device);
    // The held element is read after the hover walk, since a state change there may have erased
    // it. It hears of the drag even when the pointer is outside its box.
    if (UiElement* held = get_pressed()) {
        // Marked first: the event may move what the element draws, or erase it.
        held->mark_layout_dirty();
        held->on_dragged(device);
    }
}

void UiSystem::on_pointer_press(glm::ivec2 position, int button)
{
    // The target is the element hovered since the last move; the position is not tested again and
    // only goes along with the event. A press that hits nothing leaves the focus where it was.
    UiElement* target = get_hovered();
    if (get_active_scene() == nullptr || target == nullptr || !same_button(*target, button))
        return;
    const glm::vec2 device = to_device(glm::vec2(position));
    pressed = target->ref();
    focused = target->ref();
    // The element sees its new state before the event.
    set_state(target, State::PRESSED);
    // Read again through the weak reference, because the state change may have erased the element
    // or ended the press.
    if (UiElement* still = get_pressed())
        still->on_pressed(device);
}

void UiSystem::on_pointer_release(glm::ivec2 position, int button)
{
    if (get_active_scene() == nullptr)
        return;
    const glm::vec2 device = to_device(glm::vec2(position));
    // Releasing a button other than the element's own leaves the press in place.
    if (UiElement* held = get_pressed(); held != nullptr && same_button(*held, button)) {
        // A weak reference outlives the state change, so an element erased by it gets no release
        // event.
        const com::ItemRef keep = held->ref();
        if (inside(*held, device)) {
            set_state(held, State::HOVERED);
            if (auto* still = element_of(keep))
                still->on_released(device);
        } else {
            set_state(held, State::ENABLED);
            if (auto* still = element_of(keep))
                still->on_released_outside(device);
        }
        // Cleared after the event, so the handler still finds its element as the pressed one.
        pressed = com::ItemRef{};
    }
    // With the press gone, the walk runs again and the element now under the pointer can take the
    // hover without waiting for a real move.
    on_pointer_move(position);
}

void UiSystem::enter_text(const std::string& text)
{
    // Text goes to the element pressed last, even after its release, until another press or a
    // scene change moves the focus. Without a focused element it is dropped.
    if (UiElement* target = get_focused()) {
        target->mark_layout_dirty();
        target->on_text_entered(text);
    }
}

void UiSystem::press_key(const std::string& key)
{
    if (UiElement* target = get_focused()) {
        target->mark_layout_dirty();
        target->on_key_pressed(key);
    }
}

// Sends only the event: state, press and focus stay as they are, and the position is passed on
// unconverted, unlike in on_pointer_press.
void UiSystem::press_hovered(glm::vec2 position)
{
    if (UiElement* target = get_hovered()) {
        target->mark_layout_dirty();
        target->on_pressed(position);
    }
}

void UiSystem::activate_scene(const std::string& name)
{
    com::Folder* scene = get_scene(name);
    // An unknown name leaves no active scene, and pointer events then do nothing.
    active_scene = scene != nullptr ? scene->ref() : com::ItemRef{};
    hovered = com::ItemRef{};
    focused = com::ItemRef{};
    pressed = com::ItemRef{};
    // Replays the present pointer position, so the new scene shows the right hover before the
    // pointer moves.
    if (const osi::Pointer* pointer = osi::get_pointer())
        on_pointer_move(glm::ivec2(pointer->position()->value()));
}

// The polled counterpart of the pointer events: it reads the mouse position and button once and
// sets states from them, without calling the elements' press or release events.
void UiSystem::update_from_mouse()
{
    com::Folder* scene = get_active_scene();
    if (scene == nullptr)
        return;
    const osi::Mouse* mouse = osi::get_mouse();
    if (mouse == nullptr)
        return;
    const glm::vec2 device = to_device(mouse->position()->value());
    const bool down = mouse->press()->is_performed();
    mouse_walk(scene, device, down);
}

void UiSystem::mouse_walk(com::Folder* folder, glm::vec2 position, bool down)
{
    for (const com::ItemRef& ref : child_folders(folder)) {
        auto* child = static_cast<com::Folder*>(ref.get());
        if (child == nullptr || child->folder() != folder)
            continue;
        auto* element = dynamic_cast<UiElement*>(child);
        if (element == nullptr) {
            mouse_walk(child, position, down);
            continue;
        }
        // Unlike the hover walk, an undrawn or passive element ends this folder's walk.
        if (!has_objects(element) || !element->is_interactive())
            return;
        // With the button up, the first interactive element reached ends the press, so this same
        // walk can already set hover states.
        if (!down)
            pressed = com::ItemRef{};
        if (inside(*element, position)) {
            // One element at most holds the press. On later polls with the button still down, this
            // test also skips the holder, which keeps its pressed state.
            if (get_pressed() != nullptr)
                continue;
            if (down) {
                pressed = element->ref();
                focused = element->ref();
                set_state(element, State::PRESSED);
            } else {
                set_state(element, State::HOVERED);
            }
        } else if (element != get_pressed()) {
            set_state(element, State::ENABLED);
        }
    }
}

} // namespace gfx
