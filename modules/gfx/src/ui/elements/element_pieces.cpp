// The element's drawable pieces: object folders with their materials and buffers per state.

#include <array>

#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/material.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/elements/ui_element.hpp"
#include "gfx/ui/ui_system.hpp"

namespace gfx {

namespace {

const std::array<std::string, 3> state_links{UiElement::enabled_link, UiElement::hovered_link, UiElement::pressed_link};
// The order in which the forms without a state set their pieces.
const std::array<std::string, 3> all_states_links{UiElement::hovered_link, UiElement::enabled_link,
                                                  UiElement::pressed_link};

// Only the three drawable states have a link; any other value, such as CLEARED, must not get here.
const std::string& link_of_state(std::int32_t state)
{
    switch (state) {
    case State::ENABLED:
        return UiElement::enabled_link;
    case State::HOVERED:
        return UiElement::hovered_link;
    case State::PRESSED:
        return UiElement::pressed_link;
    default:
        UNREACHABLE();
    }
}

// The element's own buffers lie in the folder of its object path, so same-named elements of
// other parents or layers keep theirs; a buffer made before is emptied for the generator to
// fill again.
std::vector<std::string> buffer_path(UiElement& element)
{
    return ui_system()->get_scene_object_path(element.get_scene(), &element);
}

void empty_existing(const std::vector<std::string>& path, const std::string& name)
{
    std::vector<std::string> full = path;
    full.push_back(name);
    // When the path holds no buffer yet, or an item of another type, nothing is emptied.
    if (auto* buffer = dynamic_cast<Buffer*>(buffer_system()->get_buffers_folder()->locate(full)))
        buffer->clear();
}

void point(com::Folder* folder, const std::string& name, com::ContextItem* target)
{
    // An existing link is turned to the new target, so calling this again never adds a second link
    // of the same name.
    if (auto* link = folder->find<com::Link>(name))
        link->set_target(target);
    else
        folder->push_back<com::Link>(name, target);
}

} // namespace

// The piece must lie somewhere below this element; the same holds for the other lookups by object
// folder.
com::Link* UiElement::get_object_folder_link(com::Folder* object_folder) const
{
    ASSUMPTION(object_folder != nullptr && object_folder->is_under(this));
    return object_folder->find<com::Link>(object_folder_link_name);
}

com::Folder* UiElement::get_object_folder(com::Folder* object_folder) const
{
    ASSUMPTION(object_folder != nullptr && object_folder->is_under(this));
    const auto* link = object_folder->find<com::Link>(object_folder_link_name);
    // Null means that the piece has no link yet, or that its target is empty or not a folder.
    return link == nullptr ? nullptr : dynamic_cast<com::Folder*>(link->target());
}

com::Frame* UiElement::get_ui_object_frame(com::Folder* object_folder) const
{
    ASSUMPTION(object_folder != nullptr && object_folder->is_under(this));
    const auto* frame_folder = object_folder->find<com::Folder>(frame_folder_name);
    return frame_folder == nullptr ? nullptr : frame_folder->find<com::Frame>(com::Frame::default_name);
}

com::Frame* UiElement::insert_frame(com::Folder* object_folder, com::Frame* parent_frame)
{
    ASSUMPTION(object_folder != nullptr && object_folder->is_under(this));
    auto* frame_folder = object_folder->push_back<com::Folder>(frame_folder_name);
    frame_folder->push_back<com::Link>(com::Frame::parent_link_name,
                                       parent_frame != nullptr ? parent_frame : get_frame());
    return frame_folder->push_back<com::Frame>();
}

// Null means "leave as it is": a missing material or buffer keeps the link already set, which lets
// the forms below set one half without touching the other.
void UiElement::_set_object(com::Folder* materials, com::Folder* buffers, const std::string& link_name,
                            Material* material, Buffer* buffer)
{
    ASSUMPTION(link_name == enabled_link || link_name == hovered_link || link_name == pressed_link);
    if (material != nullptr)
        point(materials, link_name, material);
    if (buffer != nullptr)
        point(buffers, link_name, buffer);
}

// Gives the three states the same material and buffer, so the piece looks alike in each until one
// state is set by itself.
void UiElement::set_object(com::Folder* object_folder, Material* material, Buffer* buffer)
{
    for (const std::string& link : state_links)
        _set_object(ui_system()->get_materials_folder(object_folder), ui_system()->get_buffers_folder(object_folder),
                    link, material, buffer);
}

void UiElement::set_object(com::Folder* object_folder, Material* material, Buffer* buffer, std::int32_t state)
{
    _set_object(ui_system()->get_materials_folder(object_folder), ui_system()->get_buffers_folder(object_folder),
                link_of_state(state), material, buffer);
}

// Sets the material for every state and keeps the buffers.
void UiElement::set_object(com::Folder* object_folder, Material* material)
{
    for (const std::string& link : all_states_links)
        _set_object(ui_system()->get_materials_folder(object_folder), ui_system()->get_buffers_folder(object_folder),
                    link, material, nullptr);
}

void UiElement::set_object(com::Folder* object_folder, Material* material, std::int32_t state)
{
    set_object(object_folder, material, nullptr, state);
}

// Sets the buffer for every state and keeps the materials.
void UiElement::set_object(com::Folder* object_folder, Buffer* buffer)
{
    for (const std::string& link : all_states_links)
        _set_object(ui_system()->get_materials_folder(object_folder), ui_system()->get_buffers_folder(object_folder),
                    link, nullptr, buffer);
}

void UiElement::set_object(com::Folder* object_folder, Buffer* buffer, std::int32_t state)
{
    set_object(object_folder, nullptr, buffer, state);
}

// Puts the look of one state on screen: for each piece of the side, the material and buffer stored
// for that state become the targets of the links in its drawn object. on_state_changed() runs it
// for both sides.
void UiElement::update_objects(com::Folder* side, std::int32_t state)
{
    if (state != State::ENABLED && state != State::HOVERED && state != State::PRESSED)
        UNREACHABLE();
    UiSystem* ui = ui_system();
    for (com::Folder* piece : side->subfolders()) {
        // A nested element follows its own state, so its parent's change must not repaint it.
        if (dynamic_cast<UiElement*>(piece) != nullptr)
            continue;
        const auto* link = piece->find<com::Link>(object_folder_link_name);
        auto* object = link == nullptr ? nullptr : dynamic_cast<com::Folder*>(link->target());
        // A piece whose object has not been linked yet has nothing to repoint.
        if (object == nullptr)
            continue;
        Material* material = state == State::ENABLED ? ui->get_enabled_material(piece)
            : state == State::HOVERED                ? ui->get_hovered_material(piece)
                                                     : ui->get_pressed_material(piece);
        Buffer* buffer = state == State::ENABLED ? ui->get_enabled_buffer(piece)
            : state == State::HOVERED            ? ui->get_hovered_buffer(piece)
                                                 : ui->get_pressed_buffer(piece);
        // A piece that lacks a state's material or buffer keeps drawing the one it has.
        if (material != nullptr)
            point(object, "material.link", material);
        if (buffer != nullptr)
            point(object, buffer_link_name, buffer);
    }
}

// Finds or makes the named piece in the background and gives it the buffer for all states. A
// second call reuses the piece and its frame, so creating a background again does not stack
// another one.
com::Folder* UiElement::make_rect_object(const std::string& folder_name, Buffer* buffer)
{
    com::Folder* side = get_background();
    com::Folder* piece = side->find<com::Folder>(folder_name);
    if (piece == nullptr) {
        piece = side->push_back<com::Folder>(folder_name);
        insert_frame(piece, nullptr);
    }
    set_object(piece, buffer);
    return piece;
}

com::Folder* UiElement::create_background_object(Material* enabled, Material* hovered, Material* pressed)
{
    const std::vector<std::string> path = buffer_path(*this);
    // Emptied before the generator runs, otherwise the old rectangle's data would still be in the
    // buffer of the same name.
    empty_existing(path, name() + "_buffer");
    // The generator takes half extents: a size of 4 by 2 is passed as 2 by 1, matching the
    // element's rectangle around its origin.
    Buffer* buffer = buffer_generators()->insert_procedural_rectangle(size / 2.0f, name() + "_buffer", path);
    background_item = make_rect_object(background_name, buffer);
    // The buffer is already shared by the three states, so only the materials differ. A null
    // material keeps the one that an earlier call set for that state.
    set_object(background_item, enabled, State::ENABLED);
    set_object(background_item, hovered, State::HOVERED);
    set_object(background_item, pressed, State::PRESSED);
    return background_item;
}

com::Folder* UiElement::create_background_object(Material* material)
{
    return create_background_object(material, material, material);
}

com::Folder* UiElement::create_border_object(Material* material)
{
    const std::vector<std::string> path = buffer_path(*this);
    // The suffix differs from the background's, so both buffers can lie in the same path without
    // one emptying the other.
    empty_existing(path, name() + "_border_buffer");
    Buffer* buffer =
        buffer_generators()->insert_procedural_rectangle_wireframe(size / 2.0f, name() + "_border_buffer", path);
    border_item = make_rect_object("border", buffer);
    // The border has one material for all states, so a state change does not alter its look.
    set_object(border_item, material);
    return border_item;
}

} // namespace gfx
