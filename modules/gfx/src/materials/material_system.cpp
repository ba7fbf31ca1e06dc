/*
 * Creates, finds and erases materials in the system's folder and records the active one as the
 * target of a link. The link is created in initialize() and must exist before a material can be
 * set active. The insert_default methods all go through insert_material(), which returns a
 * material already stored under the name and path instead of making a second one. They differ in
 * the shader they ask the shader system for and in whether they set a colour.
 */
#include "gfx/material_system.hpp"

#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/shader.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_system.hpp"
#include "scene/checked_path.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

MaterialSystem::MaterialSystem() : com::System(item_name(), {folder_name}) {}

MaterialSystem::~MaterialSystem() noexcept(false) = default;

void MaterialSystem::initialize()
{
    com::System::initialize();
    // The base class must be initialised first, as the link is placed in the system's folder. Its
    // target starts as null: no material is active yet.
    active_link = folder()->push_back<com::Link>(active_link_name, nullptr)->ref();
}

void MaterialSystem::release()
{
    // The reference is dropped before the base class releases the folder that holds the link.
    active_link.reset();
    com::System::release();
}

com::Link* MaterialSystem::get_active_material_link() const { return static_cast<com::Link*>(active_link.get()); }

Material* MaterialSystem::get_active_material() const
{
    const com::Link* link = get_active_material_link();
    return active_target.of(link);
}

// Skips the work only if the material, its shader and the shader's program are all still in force;
// otherwise activates it again, even when it is already the active material.
void MaterialSystem::set_active_material(Material* material)
{
    ASSUMPTION(material != nullptr);
    Shader* shader = material->get_shader();
    // Another material or any other code may have bound another shader since, and an edited
    // graph has dropped its program: then the material is bound again.
    if (material == get_active_material() && shader != nullptr && shader == shader_system()->get_active_shader() &&
        shader->get_program() != nullptr)
        return;
    // The link moves only after activation returns, so an exception from activate() leaves the
    // previous material recorded as active.
    material->activate();
    com::Link* link = get_active_material_link();
    ASSUMPTION(link != nullptr);
    link->set_target(material);
}

// Inserting twice under one name and path gives back the first material, and the shader passed the
// second time is then not used. An item of another kind under that name is not accepted.
Material* MaterialSystem::insert_material(const std::string& name, Shader* shader, const Path& path)
{
    com::Folder* materials = folder();
    ASSUMPTION(materials != nullptr);
    com::Folder* target = detail::checked_path_folder(*materials, path, true);
    if (com::ContextItem* existing = target->find(name)) {
        auto* material = dynamic_cast<Material*>(existing);
        ASSUMPTION(material != nullptr);
        return material;
    }
    return target->push_back<Material>(name, shader);
}

void MaterialSystem::erase_material(Material* material)
{
    ASSUMPTION(material != nullptr && folder() != nullptr && material->is_under(folder()));
    // The material may lie in a nested folder, so it is erased through its direct parent, not
    // through the system's folder. The pointer must not be used afterwards.
    material->folder()->erase(material);
}

// Since insert_material() may return an existing material, calling an insert method again with
// another colour recolours that material. The shader must offer a uniform named "color".
Material* MaterialSystem::colored(Material* material, const glm::vec3& color)
{
    material->set_uniform("color", color);
    return material;
}

Material* MaterialSystem::insert_default_material(const std::string& name, const Path& path, const glm::vec3& color)
{
    return colored(insert_material(name, shader_system()->default_shader(), path), color);
}

Material* MaterialSystem::insert_default_lit_material(const std::string& name, const Path& path, const glm::vec3& color)
{
    return colored(insert_material(name, shader_system()->default_lit_shader(), path), color);
}

Material* MaterialSystem::insert_default_lit_skinning_material(const std::string& name, const Path& path,
                                                               const glm::vec3& color)
{
    return colored(insert_material(name, shader_system()->default_lit_skinning_shader(), path), color);
}

// Unlike the coloured variants this sets no uniform: the image paths go into the choice of shader.
Material* MaterialSystem::insert_default_lit_textured_material(const std::string& name, const Path& path,
                                                               const Path& diffuse_image, const Path& normal_image)
{
    return insert_material(name, shader_system()->default_lit_textured_shader(diffuse_image, normal_image), path);
}

Material* MaterialSystem::insert_lit_textured_material(const std::string& name, const Path& path,
                                                       const Path& diffuse_image, const Path& normal_image)
{
    // The graph gets the material's own path and name, so each such material is tied to a graph
    // made for it, not to a shared default shader.
    ShaderGraph* graph = shader_system()->create_lit_textured_shader(path, name, diffuse_image, normal_image);
    return insert_material(name, graph, path);
}

} // namespace gfx
