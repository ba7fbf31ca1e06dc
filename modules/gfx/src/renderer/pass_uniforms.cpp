/*
 * Spares shader programs repeated uniform uploads while a collection is drawn. Between begin() and
 * end() each program in use has a record of the lights and model matrix last sent to it, and the
 * upload methods skip a value that the record already holds. Camera and time are sent once, when
 * held() makes the record. Outside that span nothing is remembered, so each call uploads.
 */
#include "gfx/detail/pass_uniforms.hpp"

#include <glm/matrix.hpp>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/shader.hpp"
#include "osi/sdl3.hpp"

namespace gfx::detail {

void PassUniforms::begin(const glm::mat4& view_, const glm::mat4& projection_, const glm::vec3& camera_position_)
{
    active = true;
    last_material = nullptr;
    ticks = static_cast<std::int32_t>(sdl3::SDL_GetTicks());
    // Only the address is kept, so the matrix has to outlive the pass.
    view = &view_;
    projection = projection_;
    camera_position = camera_position_;
    programs.clear();
}

void PassUniforms::end() noexcept
{
    active = false;
    last_material = nullptr;
    view = nullptr;
    programs.clear();
}

PassUniforms::Held& PassUniforms::first_use(Shader& shader, Held& record)
{
    const ShaderGL* program = shader.get_program();
    record = Held{};
    record.program = program;
    record.name = program->get_program();
    record.model_location = program->find_location(uniform_names::model);
    record.normal_location = program->find_location(uniform_names::normal_matrix);
    return record;
}

PassUniforms::Held& PassUniforms::held(Shader& shader)
{
    const ShaderGL* program = shader.get_program();
    ASSUMPTION(program != nullptr);
    // The spare record is reset on each call, so no earlier value can suppress an upload.
    if (!active)
        return first_use(shader, outside);
    // The name is compared as well as the pointer, so a program object that now carries another
    // name gets a fresh record.
    for (Held& record : programs)
        if (record.program == program && record.name == program->get_program())
            return record;
    Held& record = first_use(shader, programs.emplace_back());
    shader.set_camera_uniforms(*view, projection, camera_position);
    shader.set_time(ticks);
    return record;
}

void PassUniforms::upload_frame_values(Shader& shader, const glm::mat4& view_, const glm::mat4& projection_,
                                       const glm::vec3& camera_position_)
{
    // Within a pass the camera given to begin() counts and the arguments here go unread.
    if (active) {
        held(shader);
        return;
    }
    shader.set_camera_uniforms(view_, projection_, camera_position_);
    shader.set_time(static_cast<std::int32_t>(sdl3::SDL_GetTicks()));
}

void light_sources(const com::Folder& lights, std::vector<const void*>& out)
{
    out.clear();
    // Links are followed to their targets, so two folders that link the same lights in the same
    // order compare equal.
    for (const com::ContextItem* child : lights.items())
        out.push_back(child->is_link() ? static_cast<const void*>(static_cast<const com::Link*>(child)->target())
                                       : static_cast<const void*>(child));
}

void PassUniforms::upload_lights(Shader& shader, const com::Folder* lights)
{
    Held& record = held(shader);
    light_sources(*lights, sources);
    if (active && record.lights_known && record.lights == sources)
        return;
    shader.set_lights(lights);
    record.lights_known = true;
    record.lights.swap(sources);
    // The lights just sent belong to no numbered set. If set 3 was sent before them, the next draw
    // with set 3 has to upload again.
    record.light_set_known = false;
}

void PassUniforms::upload_light_set(Shader& shader, const com::Folder* lights, std::uint32_t light_set)
{
    Held& record = held(shader);
    if (active && record.light_set_known && record.light_set == light_set)
        return;
    upload_lights(shader, lights);
    // Set after the call, because upload_lights() clears this flag when it uploads.
    record.light_set_known = true;
    record.light_set = light_set;
}

void PassUniforms::upload_model(Shader& shader, const glm::mat4& model)
{
    Held& record = held(shader);
    if (record.model_known && record.model == model)
        return;
    if (record.model_location != -1)
        set_uniform(record.model_location, model);
    // The inverse transpose keeps normals perpendicular under uneven scaling: a model scaled by 2
    // along x scales normals by 0.5 there.
    if (record.normal_location != -1)
        set_uniform(record.normal_location, glm::transpose(glm::inverse(model)));
    record.model_known = true;
    record.model = model;
}

} // namespace gfx::detail
