// Deferred lighting: the point lights' volumes drawn additively in one instanced call, then one
// full-screen triangle for the lighting that covers every pixel.

#include <array>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "gfx/background.hpp"
#include "gfx/background_system.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/light.hpp"
#include "gfx/renderer.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/text_shader.hpp"
#include "osi/gl.hpp"

namespace gfx {

namespace {

// Ties a sampler uniform to the texture unit on which lighting_pass binds its attachment.
struct SamplerUnit {
    const char* name;
    int unit;
};

// Texture unit of each attachment, in binding order: position, normal, emission, ambient or
// albedo, diffuse or metallic-roughness-AO, and specular for Phong only.
constexpr std::array<std::size_t, 6> unit_attachments = {0, 1, 5, 2, 3, 4};

// The volumes add only the point lights' share, so emission (unit 2) and ambient (unit 3) are left
// to the full-screen pass.
constexpr std::array<SamplerUnit, 4> phong_volume_samplers = {
    {{"gPosition", 0}, {"gNormal", 1}, {"gDiffuse", 4}, {"gSpecular", 5}}};
// Unit 3 is needed here, unlike for Phong, because it holds the albedo in this model.
constexpr std::array<SamplerUnit, 4> pbr_volume_samplers = {
    {{"gPosition", 0}, {"gNormal", 1}, {"gAlbedo", 3}, {"gMetRoughAo", 4}}};
constexpr std::array<SamplerUnit, 6> phong_quad_samplers = {
    {{"gPosition", 0}, {"gNormal", 1}, {"gEmission", 2}, {"gAmbient", 3}, {"gDiffuse", 4}, {"gSpecular", 5}}};
constexpr std::array<SamplerUnit, 5> pbr_quad_samplers = {
    {{"gPosition", 0}, {"gNormal", 1}, {"gEmission", 2}, {"gAlbedo", 3}, {"gMetRoughAo", 4}}};

// Units are passed as signed integers, the type in which GL takes sampler uniforms.
template <std::size_t N>
void set_samplers(Shader& shader, const std::array<SamplerUnit, N>& samplers)
{
    for (const SamplerUnit& sampler : samplers)
        shader.set_uniform(sampler.name, static_cast<std::int32_t>(sampler.unit));
}

std::vector<const com::Folder*> const_folders(const std::vector<com::Folder*>& lights)
{
    // A vector of pointers does not convert to a vector of pointers to const, so the pointers are
    // copied one by one; the folders are not.
    return {lights.begin(), lights.end()};
}

com::Frame& active_camera_frame()
{
    com::Frame* frame = camera_system()->get_active_frame();
    ASSUMPTION(frame != nullptr);
    return *frame;
}

} // namespace

// Sums the lighting into the default framebuffer from the G-buffer textures. Both passes rely on
// the blending and texture bindings made here, and neither binds the G-buffer itself.
void Renderer::lighting_pass(const std::vector<com::Folder*>& lights, std::int32_t model)
{
    GL_ASSUMED(glBindFramebuffer, GL_FRAMEBUFFER, 0u);
    GL_ASSUMED(glDisable, static_cast<GLenum>(GL_DEPTH_TEST));
    configure_depth_writing(false);
    // Source and destination are added unscaled: two lights giving 0.2 and 0.3 leave 0.5.
    configure_blending(true, GL_ONE, GL_ONE);
    // Drawing the far side of each sphere keeps a light's volume visible when the camera is inside
    // it.
    configure_face_culling(true, GL_FRONT);
    // PBR has no specular attachment and binds five units instead of six.
    const std::size_t units = model == ShaderGraph::PHONG ? unit_attachments.size() : unit_attachments.size() - 1;
    for (std::size_t unit = 0; unit < units; ++unit) {
        GL_ASSUMED(glActiveTexture, static_cast<GLenum>(GL_TEXTURE0 + unit));
        // The unit is not the attachment's index: unit 2, for example, gets attachment 5.
        GL_ASSUMED(glBindTexture, GL_TEXTURE_2D, gbuffer_textures[unit_attachments[unit]]);
    }
    light_volumes_pass(lights, model);
    configure_face_culling(true, GL_BACK);
    quad_pass(lights, model);
    configure_face_culling(true, GL_BACK);
    configure_depth_writing(true);
    // The factors have no effect here, since configure_blending ignores them when disabling.
    configure_blending(false, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Renderer::light_volumes_pass(const std::vector<com::Folder*>& lights, std::int32_t model)
{
    if (model != ShaderGraph::PHONG && model != ShaderGraph::PBR)
        UNREACHABLE();
    Shader* shader = model == ShaderGraph::PBR ? static_cast<Shader*>(shader_system()->light_volumes_shader_PBR())
                                               : static_cast<Shader*>(shader_system()->light_volumes_shader());
    shader_system()->set_active_shader(shader);
    const com::Frame& frame = active_camera_frame();
    // The number of instances comes from the same call that uploads the lights, so the two agree.
    // With no point lights the instanced call draws nothing.
    const LightCounts counts = shader->set_lights(const_folders(lights));
    shader->set_camera_uniforms(frame.in(), camera_system()->get_active_camera()->matrix_projection(),
                                frame.position_in_world_space());
    if (model == ShaderGraph::PBR)
        set_samplers(*shader, pbr_volume_samplers);
    else
        set_samplers(*shader, phong_volume_samplers);
    buffer_system()->set_active_buffer(light_sphere);
    // The null pointer is offset 0 into the index buffer of the active sphere, not client memory.
    GL_ASSUMED(glDrawElementsInstanced, static_cast<GLenum>(GL_TRIANGLES),
               static_cast<GLsizei>(light_sphere->get_indices()->size()), static_cast<GLenum>(GL_UNSIGNED_INT), nullptr,
               static_cast<GLsizei>(counts.point));
}

void Renderer::quad_pass(const std::vector<com::Folder*>& lights, std::int32_t model)
{
    if (model != ShaderGraph::PHONG && model != ShaderGraph::PBR)
        UNREACHABLE();
    Shader* shader = model == ShaderGraph::PBR ? static_cast<Shader*>(shader_system()->deferred_lighting_shader_PBR())
                                               : static_cast<Shader*>(shader_system()->deferred_lighting_shader());
    shader_system()->set_active_shader(shader);
    // Uploaded again because this is a different shader from the one used for the volumes.
    shader->set_lights(const_folders(lights));
    shader->set_uniform("camera_pos", active_camera_frame().position_in_world_space());
    shader->set_uniform("background_color", background_system()->get_background()->get_color());
    if (model == ShaderGraph::PBR)
        set_samplers(*shader, pbr_quad_samplers);
    else
        set_samplers(*shader, phong_quad_samplers);
    // A vertex array has to be bound for the draw even though the triangle's three vertices are
    // not read from a buffer.
    buffer_system()->set_active_buffer(empty_buffer);
    GL_ASSUMED(glDrawArrays, static_cast<GLenum>(GL_TRIANGLES), 0, 3);
}

// Appends every "lights" folder below the collection, depth first in folder order, without
// clearing `out`. It does not look inside "lights", "uniforms" or "frames", so a "lights" folder
// nested in one of those is not found.
void Renderer::gather_lights(com::Folder* collection, std::vector<com::Folder*>& out)
{
    for (std::size_t i = 0; i < collection->subfolders().size(); ++i) {
        com::Folder* child = collection->subfolders()[i];
        if (child->name() == "lights")
            out.push_back(child);
        else if (child->name() != "uniforms" && child->name() != "frames")
            gather_lights(child, out);
    }
}

} // namespace gfx
