#pragma once

// The GL mirror of one buffer: a vertex array, one array buffer per vertex array of the mesh
// (attribute locations 0 to 6) and the element buffer, filled once and never updated in place.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx {

class Buffer;

namespace detail {

struct VertexStream;

class BufferGL {
public:
    // Attribute locations: the binding contract with every vertex shader of the engine.
    enum Location : std::uint32_t {
        POSITION = 0,
        NORMAL = 1,
        TANGENT = 2,
        TEXCOORD = 3,
        WEIGHTS = 4,
        COLOR = 5,
        BONES = 6,
    };

    BufferGL() = default;
    BufferGL(const BufferGL&) = delete;
    BufferGL& operator=(const BufferGL&) = delete;
    ~BufferGL() noexcept(false);

    // Checks every count, length and index first, then uploads; leaves no vertex array bound.
    // On any failure what was created is deleted before the exception passes on.
    void compile(const Buffer& buffer);
    // Deletes the array buffers (last first), the element buffer and the vertex array.
    void release();
    void activate();
    // One draw of the bound mesh in its primitive type: indexed when it has indices, else over
    // its positions; a mesh with neither draws nothing.
    static void draw(const Buffer& buffer);

    std::uint32_t get_vao() const noexcept { return vao; }
    std::uint32_t get_ebo() const noexcept { return ebo; }
    const std::vector<std::uint32_t>& get_vbos() const noexcept { return vbos; }

    // The vertex array that buffers bound last (0 after a compile, or when it was deleted):
    // kept here so that binding the same mesh twice needs no GL query.
    static std::uint32_t bound_vertex_array() noexcept;
    // Forgets the binding (the context is going away).
    static void forget_binding() noexcept;

private:
    // One vertex array into its own array buffer at its attribute location.
    void upload(const VertexStream& stream);

    std::uint32_t vao = 0;
    std::uint32_t ebo = 0;
    std::vector<std::uint32_t> vbos;
};

// One vertex array of a buffer as the attribute layout reads it.
struct VertexStream {
    BufferGL::Location location;
    const void* data;
    std::size_t count;
    std::int32_t components;
    std::int32_t stride; // bytes of one element, tightly packed
    bool integer;
};

// Refuses a buffer whose arrays cannot be drawn: mismatched lengths, counts that are no whole
// primitive, indices past the vertices, vertex arrays without positions. Runs before any GL call.
void check_drawable(const Buffer& buffer);

} // namespace detail
} // namespace gfx
