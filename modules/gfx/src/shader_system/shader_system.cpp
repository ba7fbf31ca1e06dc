#include "gfx/shader_system.hpp"

#include "com/link.hpp"
#include "gfx/material.hpp"
#include "gfx/shader.hpp"
#include "scene/checked_path.hpp"

namespace gfx {

namespace {

// Materials listen to the changes of the shader they draw with.
bool used_by_material(const Shader& shader)
{
    for (const com::ContextItem* listener : shader.registered_on_content_changed())
        if (dynamic_cast<const Material*>(listener) != nullptr)
            return true;
    return false;
}

} // namespace

ShaderSystem::ShaderSystem() : com::System(item_name(), {folder_name}) {}

ShaderSystem::~ShaderSystem() noexcept(false) = default;

void ShaderSystem::initialize()
{
    com::System::initialize();
    active_link = folder()->push_back<com::Link>(active_link_name, nullptr)->ref();
}

void ShaderSystem::release()
{
    active_link.reset();
    for (com::ItemRef& cached : built_ins)
        cached.reset();
    com::System::release();
}

com::Link* ShaderSystem::get_active_shader_link() const { return static_cast<com::Link*>(active_link.get()); }

Shader* ShaderSystem::get_active_shader() const
{
    const com::Link* link = get_active_shader_link();
    return active_target.of(link);
}

void ShaderSystem::set_active_shader(Shader* shader)
{
    ASSUMPTION(shader != nullptr);
    // An edited graph has dropped its program while it stays the link's target: it must be
    // built and bound again, so only a shader that still holds its program is skipped.
    if (shader == get_active_shader() && shader->get_program() != nullptr)
        return;
    shader->build();
    shader->activate();
    com::Link* link = get_active_shader_link();
    ASSUMPTION(link != nullptr);
    link->set_target(shader);
}

void ShaderSystem::erase_shader(Shader* shader)
{
    ASSUMPTION(shader != nullptr && folder() != nullptr && shader->is_under(folder()));
    ASSUMPTION(!used_by_material(*shader));
    shader->folder()->erase(shader);
}

com::Folder* ShaderSystem::shader_folder(const Path& path)
{
    com::Folder* shaders = folder();
    ASSUMPTION(shaders != nullptr);
    return detail::checked_path_folder(*shaders, path, false);
}

} // namespace gfx
