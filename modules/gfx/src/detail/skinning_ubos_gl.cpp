// The shared skinning uniform buffers: created with the first skinned buffer, grown on demand,
// deleted with the gfx module.

#include "gfx/detail/skinning_ubos_gl.hpp"

#include "osi/gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx::detail {

namespace {

GLsizeiptr bytes_for(std::uint64_t matrices)
{
    return static_cast<GLsizeiptr>(matrices * SkinningUbosGL::matrix_bytes);
}

} // namespace

void SkinningUbosGL::initialize_ubos()
{
    initialize_ubo(bone, bone_binding, initial_capacity);
    initialize_ubo(inverse, inverse_binding, initial_capacity);
}

void SkinningUbosGL::initialize_ubo(std::uint32_t& slot, std::uint32_t binding, std::uint64_t capacity)
{
    if (slot != 0)
        return;
    GL_INVARIANT(glGenBuffers, 1, &slot);
    GL_INVARIANT(glBindBufferBase, GL_UNIFORM_BUFFER, binding, slot);
    GL_INVARIANT(glBindBuffer, GL_UNIFORM_BUFFER, slot);
    GL_INVARIANT(glBufferData, GL_UNIFORM_BUFFER, bytes_for(capacity), nullptr, GL_DYNAMIC_DRAW);
    matrices_capacity = capacity;
}

void SkinningUbosGL::ensure_capacity(std::uint64_t count)
{
    if (matrices_capacity >= count)
        return;
    matrices_capacity = count;
    // Re-allocating keeps the names, so the indexed bindings stay attached.
    for (const std::uint32_t name : {bone, inverse}) {
        GL_INVARIANT(glBindBuffer, GL_UNIFORM_BUFFER, name);
        GL_INVARIANT(glBufferData, GL_UNIFORM_BUFFER, bytes_for(count), nullptr, GL_DYNAMIC_DRAW);
    }
}

void SkinningUbosGL::update_ubo(std::uint32_t name, const std::vector<glm::mat4>& matrices)
{
    // Nothing to write: no first matrix to read from and no reason to touch GL.
    if (matrices.empty())
        return;
    ensure_capacity(matrices.size());
    GL_INVARIANT(glBindBuffer, GL_UNIFORM_BUFFER, name);
    GL_INVARIANT(glBufferSubData, GL_UNIFORM_BUFFER, 0, bytes_for(matrices.size()), matrices.data());
}

void SkinningUbosGL::update_bone_ubo(const std::vector<glm::mat4>& matrices)
{
    ASSUMPTION(bone != 0);
    update_ubo(bone, matrices);
}

void SkinningUbosGL::update_inverse_ubo(const std::vector<glm::mat4>& matrices)
{
    ASSUMPTION(inverse != 0);
    update_ubo(inverse, matrices);
}

void SkinningUbosGL::release()
{
    // The state is zeroed before the deletes, so that a failing one leaves no stale name behind.
    const std::uint32_t names[] = {bone, inverse};
    bone = inverse = 0;
    matrices_capacity = 0;
    for (const std::uint32_t name : names)
        if (name != 0)
            GL_INVARIANT(glDeleteBuffers, 1, &name);
}

} // namespace gfx::detail
