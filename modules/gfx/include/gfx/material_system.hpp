#pragma once

// Owns every material below "materials", the link "active_material.link" naming the material
// whose shader and values are bound, and the default materials over the built-in shaders.

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "com/item_ref.hpp"
#include "com/system.hpp"
#include "gfx/detail/typed_target.hpp"

namespace com {
class Folder;
class Link;
} // namespace com

namespace gfx {

class Material;
class Shader;

class MaterialSystem : public com::System {
public:
    using Path = std::vector<std::string>;

    static std::string item_name() { return "material_system.lib"; }
    static inline const std::string folder_name = "materials";
    static inline const std::string active_link_name = "active_material.link";

    MaterialSystem();
    ~MaterialSystem() noexcept(false) override;

    void initialize() override;
    void release() override;
    // The module's libraries are not copied with a subtree.
    com::ContextItem* clone() override { return nullptr; }
    void register_functions() override;

    com::Folder* get_materials_folder() const { return folder(); }
    com::Link* get_active_material_link() const;
    Material* get_active_material() const;

    // Activates the material and points the link at it. Nothing happens while it is the active
    // material, its shader the active shader, and that shader still holds its program.
    void set_active_material(Material* material);
    // Get-or-create of `name` in the folder at `path` below "materials" (empty: "materials"
    // itself), checked as a whole before any folder is made; an existing item must be a
    // material and is returned unchanged, whatever shader is passed.
    Material* insert_material(const std::string& name, Shader* shader, const Path& path);
    // The material must lie below "materials".
    void erase_material(Material* material);

    // Materials over the built-in shaders; the colour kinds set "color" also on an existing one.
    Material* insert_default_material(const std::string& name, const Path& path, const glm::vec3& color);
    Material* insert_default_lit_material(const std::string& name, const Path& path, const glm::vec3& color);
    Material* insert_default_lit_skinning_material(const std::string& name, const Path& path, const glm::vec3& color);
    Material* insert_default_lit_textured_material(const std::string& name, const Path& path, const Path& diffuse_image,
                                                   const Path& normal_image);
    // Over its own textured graph of the same name and path below "shaders"; an existing graph
    // is used unchanged.
    Material* insert_lit_textured_material(const std::string& name, const Path& path, const Path& diffuse_image,
                                           const Path& normal_image);

private:
    Material* colored(Material* material, const glm::vec3& color);

    com::ItemRef active_link;
    detail::TypedTarget<Material> active_target;
};

} // namespace gfx
