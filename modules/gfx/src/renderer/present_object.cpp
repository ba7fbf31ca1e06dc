// One render object: its material and camera, time and lights, its mesh, the skinning of each
// frame link and one draw per frame.

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/math_file.hpp"
#include "gfx/detail/buffer_gl.hpp"
#include "gfx/detail/draw_layout.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "gfx/shader.hpp"
#include "osi/gl.hpp"

namespace gfx {

namespace {

const std::string inverse_bind_name = "inverseBindMatrices";
const std::string joint_index_name = "joint_index";
const std::string joint_frame_name = "frame";

} // namespace

// The short path for an object whose parts are already resolved. It returns false if the record
// cannot be used, and present_object() then takes the long path. Each such return comes before the
// first draw; one placed after it would make the caller draw the same instances twice.
bool Renderer::present_record(const detail::DrawRecord& record, const CameraData* camera, com::Frame* const* frames,
                              std::size_t frame_count)
{
    Material* material = record.material;
    if (!pass_uniforms.holds_material(material)) {
        material_system()->set_active_material(material);
        pass_uniforms.note_material(material);
        // Activating a material can change the tree. The record's plain pointers may then be out
        // of date, so this is checked before the shader is read from the material.
        if (!walked_layout->current())
            return false;
    }
    Shader* shader = material->get_shader();
    if (shader == nullptr)
        return false;
    pass_uniforms.upload_frame_values(*shader, *camera->view, camera->projection, camera->camera_position);
    if (shader->get_lighting() == Shader::LIT) {
        if (record.lights == nullptr)
            return false;
        // The set number stands for the light list, so an unchanged number saves comparing the
        // lights one by one.
        pass_uniforms.upload_light_set(*shader, record.lights, record.light_set);
    }
    Buffer& buffer = *record.buffer;
    buffer_system()->set_active_buffer(&buffer);
    // Material, lights and buffer are set once, and only the model matrix changes between
    // instances.
    for (std::size_t i = 0; i < frame_count; ++i) {
        pass_uniforms.upload_model(*shader, frames[i]->out());
        detail::BufferGL::draw(buffer);
    }
    return true;
}

// Draws one object, either once at the given frame or, when frame is null, at each of its own
// frame links. Skinning happens only in the second case. Needed parts that are absent fail an
// assumption here, whereas present_record() merely declines.
void Renderer::present_object(com::Folder* object, const CameraData* camera, com::Frame* frame)
{
    // The record is trusted only for the folder it was made for; a call for another folder during
    // a walk goes on to the long path.
    if (walked_record != nullptr && walked_record->object == object) {
        const detail::DrawRecord& record = *walked_record;
        const bool drawn = frame != nullptr
            ? present_record(record, camera, &frame, 1)
            : present_record(record, camera, walked_layout->frames.data() + record.first_frame, record.frame_count);
        if (drawn)
            return;
    }
    // Outside a walk the object is resolved here and now.
    detail::ObjectLayout resolved;
    const detail::ObjectLayout* layout = walked_object;
    if (layout == nullptr || layout->object.get() != object) {
        resolved = detail::resolve_object(object, frame == nullptr, nullptr);
        layout = &resolved;
    }
    Material* material = layout->get_material();
    ASSUMPTION(material != nullptr);
    if (!pass_uniforms.holds_material(material)) {
        material_system()->set_active_material(material);
        pass_uniforms.note_material(material);
    }
    Shader* shader = material->get_shader();
    ASSUMPTION(shader != nullptr);
    pass_uniforms.upload_frame_values(*shader, *camera->view, camera->projection, camera->camera_position);
    if (shader->get_lighting() == Shader::LIT) {
        const com::Folder* lights = layout->get_lights();
        ASSUMPTION(lights != nullptr);
        pass_uniforms.upload_lights(*shader, lights);
    }
    Buffer* buffer = layout->get_buffer();
    ASSUMPTION(buffer != nullptr);
    buffer_system()->set_active_buffer(buffer);

    if (frame != nullptr) {
        pass_uniforms.upload_model(*shader, frame->out());
        detail::BufferGL::draw(*buffer);
        return;
    }
    // Without a "frames" folder there is no instance to draw.
    if (!layout->has_frames)
        return;
    com::Folder* skeleton = layout->get_skeleton();
    // These matrices belong to the skeleton and not to an instance, so one upload before the loop
    // serves all frame links.
    if (skeleton != nullptr)
        if (const auto* inverse_binds = skeleton->find<com::MathFile<BoneMatrices>>(inverse_bind_name))
            buffer->update_inverse_bind_matrices(inverse_binds->get());
    // Kept across the frame links: joints a later link does not write keep the earlier poses.
    BoneMatrices bones;
    if (skeleton != nullptr)
        bones.reserve(100);
    for (const detail::FrameDraw& draw : layout->draws) {
        // Erased by a draw's side effect: the next frame's walk no longer has it.
        if (draw.link.expired())
            continue;
        com::Frame* link_frame = draw.get_frame();
        INVARIANT(link_frame != nullptr);
        com::Folder* instance = skeleton ? draw.get_instance_skeleton() : nullptr;
        if (instance != nullptr) {
            // Must precede the draw, which reads the pose from the buffer. Links that share the
            // mesh therefore upload and draw in turn.
            gather_joint_matrices(bones, instance, skeleton, link_frame, bone_limit);
            buffer->update_bone_matrices(bones);
        }
        pass_uniforms.upload_model(*shader, link_frame->out());
        detail::BufferGL::draw(*buffer);
    }
}

// Walks the skeleton and one instance of it side by side, pairing joints by name. The skeleton
// supplies each joint's index and the instance supplies its current frame, whose matrix goes to
// bones[index].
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
        // With 4 matrices held and index 7, the list grows to 8 and slots 4 to 6 are zero matrices
        // until their own joints are reached.
        if (index >= bones.size())
            bones.resize(index + 1, glm::mat4(0.0f));
        bones[index] = joint_frame->out();
    }
    // The skeleton leads: a joint that the instance lacks is skipped together with its whole
    // branch, and extra folders in the instance are not visited.
    for (std::size_t i = 0; i < skeleton->subfolders().size(); ++i) {
        com::Folder* joint = skeleton->subfolders()[i];
        if (auto* instance_joint = instance->find<com::Folder>(joint->name()))
            gather_joint_matrices(bones, instance_joint, joint, frame, bone_limit);
    }
}

} // namespace gfx
