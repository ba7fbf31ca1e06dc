// One render object: its material and camera, time and lights, its mesh, the skinning of each
// frame link and one draw per frame.

#include <glm/matrix.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/math_file.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "gfx/shader.hpp"
#include "osi/gl.hpp"
#include "osi/sdl3.hpp"

namespace gfx {

namespace {

const std::string inverse_bind_name = "inverseBindMatrices";
const std::string joint_index_name = "joint_index";
const std::string joint_frame_name = "frame";

GLenum gl_mode(Buffer::PrimitiveType type)
{
    switch (type) {
    case Buffer::POINTS: return GL_POINTS;
    case Buffer::LINES: return GL_LINES;
    case Buffer::TRIANGLES: return GL_TRIANGLES;
    default: UNREACHABLE();
    }
}

void draw_frame(Shader& shader, const Buffer& buffer, const com::Frame& frame)
{
    const glm::mat4& model = frame.out();
    shader.set_model_uniforms(model, glm::transpose(glm::inverse(model)));
    const GLenum mode = gl_mode(buffer.get_primitive_type());
    if (const Buffer::Indices* indices = buffer.get_indices())
        GL_ASSUMED(glDrawElements, mode, static_cast<GLsizei>(indices->size()), static_cast<GLenum>(GL_UNSIGNED_INT),
                   nullptr);
    else if (const Buffer::Vec3s* positions = buffer.get_positions())
        GL_ASSUMED(glDrawArrays, mode, 0, static_cast<GLsizei>(positions->size()));
    // A buffer with neither array has nothing to draw.
}

} // namespace

void Renderer::present_object(com::Folder* object, const CameraData* camera, com::Frame* frame)
{
    Material* material = ObjectSystem::get_material(object);
    ASSUMPTION(material != nullptr);
    material_system()->set_active_material(material);
    Shader* shader = material->get_shader();
    ASSUMPTION(shader != nullptr);
    shader->set_camera_uniforms(*camera->view, camera->projection, camera->camera_position);
    shader->set_time(static_cast<std::int32_t>(sdl3::SDL_GetTicks()));
    if (shader->get_lighting() == Shader::LIT) {
        const com::Folder* lights = ObjectSystem::get_lights(object);
        ASSUMPTION(lights != nullptr);
        shader->set_lights(lights);
    }
    Buffer* buffer = ObjectSystem::get_buffer(object);
    ASSUMPTION(buffer != nullptr);
    buffer_system()->set_active_buffer(buffer);

    if (frame != nullptr) {
        draw_frame(*shader, *buffer, *frame);
        return;
    }
    // Without a "frames" folder there is no instance to draw.
    com::Folder* frames = ObjectSystem::get_frames(object);
    if (frames == nullptr)
        return;
    com::Folder* skeleton = ObjectSystem::get_skeleton(object);
    if (skeleton != nullptr)
        if (const auto* inverse_binds = skeleton->find<com::MathFile<BoneMatrices>>(inverse_bind_name))
            buffer->update_inverse_bind_matrices(inverse_binds->get());
    // Kept across the frame links: joints a later link does not write keep the earlier poses.
    BoneMatrices bones;
    bones.reserve(100);
    for (std::size_t i = 0; i < frames->links().size(); ++i) {
        com::Link* link = frames->links()[i];
        auto* link_frame = dynamic_cast<com::Frame*>(link->target());
        INVARIANT(link_frame != nullptr);
        com::Folder* instance = skeleton ? ObjectSystem::get_instance_skeleton(link) : nullptr;
        if (instance != nullptr) {
            gather_joint_matrices(bones, instance, skeleton, link_frame, bone_limit);
            buffer->update_bone_matrices(bones);
        }
        draw_frame(*shader, *buffer, *link_frame);
    }
}

void Renderer::gather_joint_matrices(BoneMatrices& bones, com::Folder* instance, com::Folder* skeleton,
                                     com::Frame* frame, std::size_t bone_limit)
{
    const auto* joint_frame = dynamic_cast<const com::Frame*>(instance->locate({joint_frame_name}));
    const auto* joint_index = skeleton->find<com::MathFile<unsigned int>>(joint_index_name);
    if (joint_frame != nullptr && joint_index != nullptr) {
        // Counted in size_t: index + 1 cannot wrap, and an index the bone block cannot hold is
        // refused before anything grows or reaches the GPU.
        const std::size_t index = joint_index->get();
        ASSUMPTION(index < bone_limit);
        if (index >= bones.size())
            bones.resize(index + 1, glm::mat4(0.0f));
        bones[index] = joint_frame->out();
    }
    for (std::size_t i = 0; i < skeleton->subfolders().size(); ++i) {
        com::Folder* joint = skeleton->subfolders()[i];
        if (auto* instance_joint = instance->find<com::Folder>(joint->name()))
            gather_joint_matrices(bones, instance_joint, joint, frame, bone_limit);
    }
}

} // namespace gfx
