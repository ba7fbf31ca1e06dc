#pragma once

// Owns every shader below "shaders", the link "active_shader.link" naming the shader whose
// program is bound, and the built-in shaders, each made on first request in
// "built-in-shaders".

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "com/folder.hpp"
#include "com/item_ref.hpp"
#include "com/system.hpp"
#include "gfx/detail/typed_target.hpp"
#include "gfx/shader.hpp"
#include "utils/assumptions.hpp"

namespace com {
class Link;
} // namespace com

namespace gfx {

class Shader;
class ShaderGraph;
class TextShader;

class ShaderSystem : public com::System {
public:
    using Path = std::vector<std::string>;

    static std::string item_name() { return "shader_system.lib"; }
    static inline const std::string folder_name = "shaders";
    static inline const std::string active_link_name = "active_shader.link";
    static inline const std::string built_in_folder_name = "built-in-shaders";

    ShaderSystem();
    ~ShaderSystem() noexcept(false) override;

    void initialize() override;
    void release() override;
    // The module's libraries are not copied with a subtree.
    com::ContextItem* clone() override { return nullptr; }
    void register_functions() override;

    com::Folder* get_shaders_folder() const { return folder(); }
    com::Link* get_active_shader_link() const;
    // Null when the link has no target or its target is no shader.
    Shader* get_active_shader() const;

    // Builds and activates the shader, then points the link at it. Nothing happens while the
    // shader is active and still holds its program; a failing build leaves the link as it was.
    void set_active_shader(Shader* shader);
    // The shader must lie below "shaders" and no material may draw with it.
    void erase_shader(Shader* shader);

    // Get-or-create of `name` in the folder at `path`, strictly below "shaders"; the path is
    // checked as a whole before any folder is made. A new T is built from (name, args...); an
    // existing item must be a T and is returned unchanged.
    template <typename T, typename... Args>
    T* insert_shader(const Path& path, const std::string& name, Args&&... args)
    {
        com::Folder* target = shader_folder(path);
        if (com::ContextItem* existing = target->find(name)) {
            auto* shader = dynamic_cast<T*>(existing);
            ASSUMPTION(shader != nullptr);
            return shader;
        }
        return target->push_back<T>(name, std::forward<Args>(args)...);
    }

    // The built-in shaders; each getter makes its shader once and hands out the same item
    // until it is erased, after which the next call makes it again.
    ShaderGraph* default_shader();
    ShaderGraph* default_lit_shader();
    ShaderGraph* default_lit_skinning_shader();
    // Only the paths of the call that makes the shader count.
    ShaderGraph* default_lit_textured_shader(const Path& diffuse_image, const Path& normal_image);
    ShaderGraph* forward_unlit_vertex_color_shader();
    TextShader* deferred_lighting_shader();
    TextShader* deferred_lighting_shader_PBR();
    TextShader* light_volumes_shader();
    TextShader* light_volumes_shader_PBR();

    // Builders of the skinned and the textured lit graph at any path and name (not cached). A
    // graph of that name that exists already is returned unchanged.
    ShaderGraph* create_lit_skinning_shader(const Path& path, const std::string& name);
    ShaderGraph* create_lit_textured_shader(const Path& path, const std::string& name, const Path& diffuse_image,
                                            const Path& normal_image);

    // Bone count of the built-in skinned graph.
    static constexpr std::size_t built_in_bone_count = 80;

private:
    enum BuiltIn : std::size_t {
        DEFAULT,
        DEFAULT_LIT,
        DEFAULT_LIT_SKINNING,
        DEFAULT_LIT_TEXTURED,
        FORWARD_UNLIT_VERTEX_COLOR,
        DEFERRED_LIGHTING,
        DEFERRED_LIGHTING_PBR,
        LIGHT_VOLUMES,
        LIGHT_VOLUMES_PBR,
        BUILT_IN_COUNT
    };

    // The folder at `path` strictly below "shaders", made after the whole path passed.
    com::Folder* shader_folder(const Path& path);
    // The graph `name` at `path` when there is one, else a new one of the lighting that `fill`
    // gives its nodes.
    template <typename Fill>
    ShaderGraph* new_graph(const Path& path, const std::string& name, Shader::lighting lighting, Fill&& fill);
    // The cached built-in, or the one `make` returns, which is cached from then on.
    template <typename T, typename Make>
    T* built_in(BuiltIn which, Make&& make);
    using TextSource = std::string (*)();
    TextShader* built_in_text_shader(BuiltIn which, const std::string& name, TextSource vertex_text,
                                     TextSource fragment_text);

    std::array<com::ItemRef, BUILT_IN_COUNT> built_ins;
    com::ItemRef active_link;
    detail::TypedTarget<Shader> active_target;
};

} // namespace gfx
