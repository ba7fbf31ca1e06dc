/*
 * Keeps one set of coloured line segments as a render object that can be refilled, drawn and
 * removed. configure() must come first, as it supplies the folder and name; set_lines() then
 * creates the object when there is none and refills its buffer. The object, frame and buffer are
 * held as refs and looked up again at each use, and a null object counts as empty.
 */
#include "game/debug/debug_lines.hpp"

#include <utility>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"

namespace gam {

DebugLines::~DebugLines() { clear(); }

// Only stores the values. An object that already exists keeps its name and colour until it is
// cleared and created again.
void DebugLines::configure(com::Folder* folder, std::string name, const glm::vec3& colour, std::string collection)
{
    folder_ = folder;
    name_ = std::move(name);
    colour_ = colour;
    collection_ = std::move(collection);
}

// The refs do not carry the concrete type, so these casts rely on create() storing exactly these
// kinds of object.
com::Folder* DebugLines::render_object() const { return static_cast<com::Folder*>(object_.get()); }
gfx::Buffer* DebugLines::buffer() const { return static_cast<gfx::Buffer*>(buffer_.get()); }
bool DebugLines::is_empty() const { return render_object() == nullptr; }

void DebugLines::create()
{
    gfx::Buffer* buffer = gfx::buffer_system()->insert_buffer(name_, gfx::Buffer::LINES, {collection_});
    gfx::Material* material = gfx::material_system()->insert_default_material(name_ + "_mat", {collection_}, colour_);
    gfx::ObjectSystem* objects = gfx::object_system();
    com::Folder* object = objects->insert_object({collection_, name_}, material, buffer);
    // The frame gets a folder of its own, which clear() later erases together with it.
    auto* frame = folder_->push_back<com::Folder>(name_)->push_back<com::Frame>();
    objects->push_frame_back(object, frame, "");
    object_ = object->ref();
    frame_ = frame->ref();
    buffer_ = buffer->ref();
}

// Replaces the whole content. Points are read in pairs, so four points make two separate segments.
void DebugLines::set_lines(const std::vector<glm::vec3>& lines)
{
    if (!folder_ || name_.empty())
        return;
    if (lines.empty()) {
        // An empty list removes the object instead of keeping an empty one, so is_empty() becomes
        // true.
        clear();
        return;
    }
    if (is_empty())
        create();
    gfx::Buffer* lines_buffer = buffer();
    lines_buffer->clear();
    lines_buffer->insert_positions(lines);
    lines_buffer->compile();
}

void DebugLines::clear()
{
    // Nothing to erase while the object was never made (or went with the tree).
    if (com::Folder* object = render_object()) {
        gfx::object_system()->erase_object(object);
        // Erases the folder made in create() from its parent, after checking each link, since part
        // of the tree may be detached.
        if (auto* frame = static_cast<com::Frame*>(frame_.get()))
            if (com::Folder* frame_folder = frame->folder(); frame_folder && frame_folder->folder())
                frame_folder->folder()->erase(frame_folder);
    }
    // The refs are dropped even when the object was already gone, so the next set_lines() starts
    // afresh.
    object_.reset();
    frame_.reset();
    buffer_.reset();
}

void DebugLines::draw(float width) const
{
    com::Folder* object = render_object();
    const gfx::Buffer* lines_buffer = buffer();
    if (!object || !lines_buffer || !lines_buffer->get_positions())
        return;
    // The width is set through a static call and not stored with the object, so it is set again
    // before each presentation.
    gfx::Renderer::configure_line_width(width);
    gfx::renderer()->present_collection(object, gfx::Renderer::FORWARD);
}

} // namespace gam
