// The material system's reflected functions: argument kinds are checked before anything changes.

#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/shader.hpp"
#include "scene/required_argument.hpp"

namespace gfx {

namespace {

// Gives set_active_material and erase_material the same check and the same message.
Material* material_argument(com::ContextItem* item)
{
    return detail::required_argument<Material>(item, "Passed parameter is not a material.");
}

} // namespace

// Makes the system's methods callable by name. The lambdas hold this, so they must not be called
// after the system is destroyed, and the item results are declared as ContextItem* to give them
// one common type.
void MaterialSystem::register_functions()
{
    using com::ContextItem;
    using com::Reflection::bind;

    com::File::register_functions();
    register_function(bind("materials", [this]() -> ContextItem* { return get_materials_folder(); }));
    // The result is null while no material is active.
    register_function(bind("active_material", [this]() -> ContextItem* { return get_active_material(); }));
    register_function(bind("active_material_link", [this]() -> ContextItem* { return get_active_material_link(); }));
    register_function(
        bind("set_active_material", [this](ContextItem* item) { set_active_material(material_argument(item)); }));
    register_function(
        bind("insert_material", [this](const std::string& name, ContextItem* shader, const Path& path) -> ContextItem* {
            // The shader is checked while the arguments are evaluated, before insert_material()
            // starts, so a wrong item cannot leave a half-made material behind.
            return insert_material(name, detail::required_argument<Shader>(shader, "Passed parameter is not a shader."),
                                   path);
        }));
    register_function(bind("erase_material", [this](ContextItem* item) { erase_material(material_argument(item)); }));
    // Takes no item, so there is no kind to check; the shader comes from the shader system.
    register_function(bind("insert_default_material",
                           [this](const std::string& name, const Path& path, const glm::vec3& color) -> ContextItem* {
                               return insert_default_material(name, path, color);
                           }));
}

} // namespace gfx
