// Mesh buffers: the arrays in main memory and the lazily built GL mirror.

#include "gfx/buffer.hpp"

#include <type_traits>
#include <utility>

#include "gfx/detail/buffer_gl.hpp"
#include "gfx/detail/skinning_ubos_gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

Buffer::Buffer(std::string name, PrimitiveType primitive_type)
    : com::File(std::move(name)), primitive_type(primitive_type)
{
}

// Each member is reset directly, not through erase(), so no content change is announced while the
// buffer is being destroyed. The GL mirror goes before the arrays it was built from.
Buffer::~Buffer() noexcept(false)
{
    gl_buffer.reset();
    bones.reset();
    colors.reset();
    weights.reset();
    texcoords.reset();
    tangents.reset();
    normals.reset();
    positions.reset();
    indices.reset();
}

// Stores a copy of the values in an empty slot. A filled slot or an empty array is refused, so
// replacing an array takes an erase first, and a present array has at least one element; the index
// check before a compile relies on that.
template <typename T>
void Buffer::insert(std::unique_ptr<T>& slot, const T& values)
{
    ASSUMPTION(!slot && !values.empty());
    slot = std::make_unique<T>(values);
    // The box is ready before the subscribers hear of the new positions.
    if constexpr (std::is_same_v<T, Vec3s>)
        if (&slot == &positions)
            aabb = AABB::from_points(positions->data(), positions->data() + positions->size());
    invalidate();
}

template <typename T>
void Buffer::erase(std::unique_ptr<T>& slot)
{
    // Erasing an absent array changes nothing, so the GL mirror stays and subscribers hear
    // nothing.
    if (!slot)
        return;
    slot.reset();
    invalidate();
}

void Buffer::insert_indices(const Indices& values) { insert(indices, values); }
void Buffer::insert_positions(const Vec3s& values) { insert(positions, values); }
void Buffer::insert_normals(const Vec3s& values) { insert(normals, values); }
void Buffer::insert_tangents(const Vec3s& values) { insert(tangents, values); }
void Buffer::insert_texcoords(const Vec2s& values) { insert(texcoords, values); }
void Buffer::insert_weights(const Vec4s& values) { insert(weights, values); }
void Buffer::insert_colors(const Vec3s& values) { insert(colors, values); }
void Buffer::insert_bones(const Bones& values) { insert(bones, values); }

void Buffer::erase_indices() { erase(indices); }
void Buffer::erase_positions() { erase(positions); }
void Buffer::erase_normals() { erase(normals); }
void Buffer::erase_tangents() { erase(tangents); }
void Buffer::erase_texcoords() { erase(texcoords); }
void Buffer::erase_weights() { erase(weights); }
void Buffer::erase_colors() { erase(colors); }
void Buffer::erase_bones() { erase(bones); }

// Each present array announces its own change: a buffer with only indices and positions notifies
// twice, and after the first notice the positions are still there.
void Buffer::clear()
{
    erase_indices();
    erase_positions();
    erase_normals();
    erase_tangents();
    erase_texcoords();
    erase_weights();
    erase_colors();
    erase_bones();
}

std::uint32_t Buffer::get_vertex_array() const noexcept { return gl_buffer ? gl_buffer->get_vao() : 0u; }

// Runs after every real change of an array. The mirror is dropped whole, not patched, so
// get_vertex_array() gives 0 and activate() is refused until the next compile(). It goes before
// the notice, so subscribers cannot see new arrays beside old GL objects.
void Buffer::invalidate()
{
    gl_buffer.reset();
    notify_content_changed();
}

void Buffer::compile()
{
    if (gl_buffer)
        return;
    // Built in a local first: if the checks or a GL call throw, gl_buffer stays null and the
    // buffer still counts as not compiled.
    auto built = std::make_unique<detail::BufferGL>();
    built->compile(*this);
    gl_buffer = std::move(built);
}

void Buffer::activate()
{
    ASSUMPTION(gl_buffer != nullptr);
    gl_buffer->activate();
}

// The matrices go to uniform buffers reached through static calls, not to this buffer's own GL
// objects, so neither the arrays nor the mirror change.
void Buffer::update_bone_matrices(const Matrices& matrices) { detail::SkinningUbosGL::update_bone_ubo(matrices); }

void Buffer::update_inverse_bind_matrices(const Matrices& matrices)
{
    detail::SkinningUbosGL::update_inverse_ubo(matrices);
}

} // namespace gfx
