// GL objects of one buffer: checks first, then one array buffer per vertex array.

#include "gfx/detail/buffer_gl.hpp"

#include <algorithm>
#include <cstddef>

#include "gfx/buffer.hpp"
#include "gfx/detail/skinning_ubos_gl.hpp"
#include "osi/gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx::detail {

namespace {

// The vertex array this code last bound, kept so that the binding can be compared without asking
// GL. Each bind, unbind and delete here must update it, or BufferSystem::set_active_buffer() may
// skip an activation that is needed.
std::uint32_t bound_vao = 0;

// An absent array adds no stream. The stream points into the caller's vector without copying, so
// it is valid only while that array stays unchanged. Elements are tightly packed, which makes the
// stride the element size.
template <typename T>
void add_stream(std::vector<VertexStream>& streams, BufferGL::Location location, const std::vector<T>* values,
                GLint components, bool integer = false)
{
    if (values)
        streams.push_back({location, values->data(), values->size(), components, GLsizei(sizeof(T)), integer});
}

// The present vertex arrays in upload order.
std::vector<VertexStream> vertex_streams(const Buffer& buffer)
{
    std::vector<VertexStream> streams;
    streams.reserve(7);
    add_stream(streams, BufferGL::POSITION, buffer.get_positions(), 3);
    add_stream(streams, BufferGL::NORMAL, buffer.get_normals(), 3);
    add_stream(streams, BufferGL::TANGENT, buffer.get_tangents(), 3);
    add_stream(streams, BufferGL::TEXCOORD, buffer.get_texcoords(), 2);
    add_stream(streams, BufferGL::WEIGHTS, buffer.get_weights(), 4);
    add_stream(streams, BufferGL::COLOR, buffer.get_colors(), 3);
    // Bone numbers are marked as integers so that upload() passes them to the shader unconverted.
    add_stream(streams, BufferGL::BONES, buffer.get_bones(), 4, true);
    return streams;
}

std::size_t vertices_per_primitive(Buffer::PrimitiveType type)
{
    switch (type) {
    case Buffer::POINTS:
        return 1;
    case Buffer::LINES:
        return 2;
    case Buffer::TRIANGLES:
        return 3;
    }
    UNREACHABLE();
}

// GL takes a signed byte count: 100 elements of 12 bytes give 1200.
GLsizeiptr byte_size(std::size_t count, std::size_t element_bytes)
{
    return static_cast<GLsizeiptr>(count * element_bytes);
}

} // namespace

// Reads only main memory, and compile() calls it before the first GL call, so a refused mesh
// leaves no GL objects behind.
void check_drawable(const Buffer& buffer)
{
    const auto* indices = buffer.get_indices();
    const auto* positions = buffer.get_positions();
    const std::size_t vertex_count = positions ? positions->size() : 0;
    const std::size_t per_primitive = vertices_per_primitive(buffer.get_primitive_type());

    // Every other vertex array is measured against the positions: without them there is no
    // vertex count, and a line or triangle mesh without indices has nothing to draw.
    for (const VertexStream& stream : vertex_streams(buffer))
        ASSUMPTION(positions != nullptr && stream.count == vertex_count);
    ASSUMPTION(per_primitive == 1 || indices != nullptr || positions != nullptr);

    // With indices their number is what gets drawn, otherwise the number of positions. It must
    // make whole primitives: 6 indices are two triangles, 7 are refused. Taking the largest index
    // below needs a non-empty array, which Buffer::insert() ensures.
    const std::size_t drawn = indices ? indices->size() : vertex_count;
    ASSUMPTION(drawn % per_primitive == 0);
    // An index past the vertices would make the GPU read past the array buffers.
    if (indices)
        ASSUMPTION(std::ranges::max(*indices) < vertex_count);
}

BufferGL::~BufferGL() noexcept(false) { release(); }

std::uint32_t BufferGL::bound_vertex_array() noexcept { return bound_vao; }
// For use after the vertex array binding was changed by other GL code. With 0 stored, no compiled
// buffer matches, so the next set_active_buffer() binds again.
void BufferGL::forget_binding() noexcept { bound_vao = 0; }

// Meant for a fresh object, as the handles are overwritten without deleting earlier ones;
// Buffer::compile() makes a new one each time. The vertex array is bound first because the element
// buffer binding and the attribute setup are recorded in whichever one is bound.
void BufferGL::compile(const Buffer& buffer)
{
    check_drawable(buffer);
    try {
        GL_ASSUMED(glGenVertexArrays, 1, &vao);
        GL_ASSUMED(glBindVertexArray, vao);
        bound_vao = vao;

        if (const auto* indices = buffer.get_indices()) {
            GL_ASSUMED(glGenBuffers, 1, &ebo);
            GL_ASSUMED(glBindBuffer, GL_ELEMENT_ARRAY_BUFFER, ebo);
            GL_ASSUMED(glBufferData, GL_ELEMENT_ARRAY_BUFFER, byte_size(indices->size(), sizeof(std::uint32_t)),
                       indices->data(), GL_STATIC_DRAW);
        }
        for (const VertexStream& stream : vertex_streams(buffer))
            upload(stream);

        // The vertex array keeps its element buffer only when it is unbound first.
        GL_ASSUMED(glBindVertexArray, 0u);
        // Nothing is bound after a compile, so activate() must follow before drawing.
        bound_vao = 0;
        GL_ASSUMED(glBindBuffer, GL_ARRAY_BUFFER, 0u);
        GL_ASSUMED(glBindBuffer, GL_ELEMENT_ARRAY_BUFFER, 0u);
    } catch (...) {
        // Deletes whatever was created before the failure and resets the handles; the error then
        // goes on to the caller.
        release();
        throw;
    }
}

void BufferGL::upload(const VertexStream& stream)
{
    // The zero entry gives the new handle its place in the list before GL creates it. If creation
    // fails, release() finds the zero and skips it.
    vbos.push_back(0);
    GL_ASSUMED(glGenBuffers, 1, &vbos.back());
    GL_ASSUMED(glBindBuffer, GL_ARRAY_BUFFER, vbos.back());
    GL_ASSUMED(glBufferData, GL_ARRAY_BUFFER, byte_size(stream.count, std::size_t(stream.stride)), stream.data,
               GL_STATIC_DRAW);
    GL_ASSUMED(glEnableVertexAttribArray, stream.location);
    // The pointer call ties the attribute to the array buffer bound at that moment, so that
    // binding must come first; the null offset means its start. The integer variant keeps whole
    // numbers, where the other would convert them to float.
    if (stream.integer)
        GL_ASSUMED(glVertexAttribIPointer, stream.location, stream.components, GL_UNSIGNED_INT, stream.stride, nullptr);
    else
        GL_ASSUMED(glVertexAttribPointer, stream.location, stream.components, GL_FLOAT, GL_FALSE, stream.stride,
                   nullptr);
    // Divisor 0 advances the attribute per vertex, not per instance.
    GL_INVARIANT(glVertexAttribDivisor, stream.location, 0u);
    if (stream.location == BONES)
        SkinningUbosGL::initialize_ubos();
}

// Serves both the destructor and a failed compile, so it copes with a partly built object. Handles
// are cleared as they are deleted, which makes a second call do nothing.
void BufferGL::release()
{
    while (!vbos.empty()) {
        if (vbos.back() != 0)
            GL_ASSUMED(glDeleteBuffers, 1, &vbos.back());
        vbos.pop_back();
    }
    if (ebo != 0) {
        GL_ASSUMED(glDeleteBuffers, 1, &ebo);
        ebo = 0;
    }
    if (vao != 0) {
        // Deleting the bound vertex array reverts the binding to 0.
        if (bound_vao == vao)
            bound_vao = 0;
        GL_ASSUMED(glDeleteVertexArrays, 1, &vao);
        vao = 0;
    }
}

void BufferGL::activate()
{
    ASSUMPTION(vao != 0);
    GL_ASSUMED(glBindVertexArray, vao);
    bound_vao = vao;
}

// Draws from the vertex array bound at the time, so activate() must come first. The buffer
// supplies only the mode and the count and must be the one this object was compiled from.
void BufferGL::draw(const Buffer& buffer)
{
    GLenum mode = GL_TRIANGLES;
    switch (buffer.get_primitive_type()) {
    case Buffer::POINTS:
        mode = GL_POINTS;
        break;
    case Buffer::LINES:
        mode = GL_LINES;
        break;
    case Buffer::TRIANGLES:
        mode = GL_TRIANGLES;
        break;
    default:
        UNREACHABLE();
    }
    // The count is in indices, not triangles: a quad of 4 positions and 6 indices passes 6. The
    // null pointer is an offset to the start of the element buffer. With neither indices nor
    // positions nothing is drawn.
    if (const Buffer::Indices* indices = buffer.get_indices())
        GL_ASSUMED(glDrawElements, mode, static_cast<GLsizei>(indices->size()), static_cast<GLenum>(GL_UNSIGNED_INT),
                   nullptr);
    else if (const Buffer::Vec3s* positions = buffer.get_positions())
        GL_ASSUMED(glDrawArrays, mode, 0, static_cast<GLsizei>(positions->size()));
}

} // namespace gfx::detail
