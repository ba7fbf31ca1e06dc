// The generator library itself and its empty buffers.

#include "gfx/buffer_generators.hpp"

#include "generator_steps.hpp"

namespace gfx {

std::string BufferGenerators::item_name() { return "buffer_generators.lib"; }

const BufferGenerators::Path& BufferGenerators::empty_path()
{
    static const Path path{"procedural"};
    return path;
}

const BufferGenerators::Path& BufferGenerators::text_path()
{
    static const Path path{"text_buffers"};
    return path;
}

BufferGenerators::BufferGenerators() : com::Library(item_name()) {}

BufferGenerators::~BufferGenerators() noexcept(false) = default;

void BufferGenerators::initialize() {}

void BufferGenerators::release() {}

// "empty" cannot lie directly in "buffers", so it goes beside the basis and the grid.
Buffer* BufferGenerators::insert_empty() { return detail::request_buffer("empty", Buffer::LINES, empty_path()); }

Buffer* BufferGenerators::insert_empty_triangle(const std::string& name, const Path& path)
{
    return detail::request_buffer(name, Buffer::TRIANGLES, path);
}

} // namespace gfx
