// The buffer system: buffers below "buffers", their creation, erasure and the active buffer.

#include "gfx/buffer_system.hpp"

#include <algorithm>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/detail/buffer_gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

bool is_proper_ancestor(const com::Folder* ancestor, const com::ContextItem* item)
{
    for (const com::Folder* up = item ? item->folder() : nullptr; up; up = up->folder())
        if (up == ancestor)
            return true;
    return false;
}

// Where a folder path leads without creating anything: an existing item, or the folder that
// `missing` not yet existing names below it would be.
struct PathEnd {
    com::ContextItem* item = nullptr;
    std::size_t missing = 0;
};

// Walks the path as com::Folder::push_back_folders would, but only reads the tree. Null item:
// the path leads nowhere (above the topmost folder, or through an item that is no folder).
PathEnd resolve_without_creating(com::Folder* from, const std::vector<std::string>& path)
{
    PathEnd end{from, 0};
    for (const std::string& name : path) {
        if (name == "/") {
            end.missing = 0;
            while (end.item->folder())
                end.item = end.item->folder();
        } else if (name == ".") {
        } else if (name == "..") {
            if (end.missing > 0)
                --end.missing;
            else
                end.item = end.item->folder();
        } else if (end.missing > 0) {
            ++end.missing;
        } else if (auto* folder = dynamic_cast<com::Folder*>(end.item)) {
            com::ContextItem* child = folder->find(name);
            if (child)
                end.item = child;
            else
                end.missing = 1;
        } else {
            end.item = nullptr;
        }
        if (!end.item)
            return {};
    }
    return end;
}

} // namespace

std::string BufferSystem::item_name() { return "buffer_system.lib"; }

BufferSystem::BufferSystem() : com::Library(item_name()) {}

BufferSystem::~BufferSystem() noexcept(false) = default;

void BufferSystem::initialize()
{
    buffers = folder()->push_back<com::Folder>(std::string("buffers"));
    active_buffer = buffers->push_back<com::Link>(std::string("active_buffer.link"), nullptr);
}

void BufferSystem::release()
{
    // Every buffer goes with the folder, and with each its GL objects.
    if (com::Folder* own = folder())
        own->erase("buffers");
    buffers = nullptr;
    active_buffer = nullptr;
}

Buffer* BufferSystem::insert_buffer(const std::string& name, Buffer::PrimitiveType primitive_type,
                                    const std::vector<std::string>& path)
{
    ASSUMPTION(buffers != nullptr);
    ASSUMPTION(std::ranges::none_of(path, [](const std::string& part) { return part.empty(); }));

    // The whole path is judged before a folder is made: it must end strictly below "buffers",
    // in a folder, and the name must be free or a buffer of the same type.
    const PathEnd end = resolve_without_creating(buffers, path);
    ASSUMPTION(end.item != nullptr);
    if (end.missing > 0) {
        ASSUMPTION(end.item == buffers || is_proper_ancestor(buffers, end.item));
    } else {
        auto* existing_folder = dynamic_cast<com::Folder*>(end.item);
        ASSUMPTION(existing_folder != nullptr && is_proper_ancestor(buffers, existing_folder));
        if (com::ContextItem* existing = existing_folder->find(name)) {
            auto* buffer = dynamic_cast<Buffer*>(existing);
            ASSUMPTION(buffer != nullptr && buffer->get_primitive_type() == primitive_type);
            return buffer;
        }
    }

    com::Folder* target = buffers->push_back_folders(path);
    INVARIANT(target != nullptr && is_proper_ancestor(buffers, target));
    return target->push_back<Buffer>(name, primitive_type);
}

void BufferSystem::erase_buffer(Buffer* buffer)
{
    ASSUMPTION(buffer != nullptr && is_proper_ancestor(buffers, buffer));
    buffer->folder()->erase(buffer);
}

void BufferSystem::set_active_buffer(Buffer* buffer)
{
    ASSUMPTION(buffer != nullptr);
    // A compile of any buffer unbinds the vertex array, and an edit of the active buffer drops
    // it, so the link alone does not tell whether the right one is still bound.
    if (active_buffer->target() == buffer && buffer->is_compiled() &&
        detail::BufferGL::bound_vertex_array() == buffer->get_vertex_array())
        return;
    buffer->compile();
    buffer->activate();
    active_buffer->set_target(buffer);
}

Buffer* BufferSystem::get_active_buffer() const
{
    return active_buffer ? dynamic_cast<Buffer*>(active_buffer->target()) : nullptr;
}

} // namespace gfx
