// Boot and shutdown of the gfx module and its index.

#include "gfx/index.hpp"

#include <string>

#include "com/folder.hpp"
#include "gfx/background_system.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/light.hpp"
#include "gfx/light_system.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/ui/font_loader.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/ui/ui_updater.hpp"
#include "gfx/viewport_system.hpp"
#include "gfx/detail/buffer_gl.hpp"
#include "gfx/detail/skinning_ubos_gl.hpp"
#include "osi/gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

Index the_index;
bool index_built = false;

template <typename Library>
Library* find_library(com::Folder* gfx)
{
    return gfx ? gfx->find<Library>(Library::item_name()) : nullptr;
}

Index build_index()
{
    Index built;
    com::Folder* root = com::root();
    built.gfx = root ? root->find<com::Folder>("gfx") : nullptr;
    built.background_system = find_library<BackgroundSystem>(built.gfx);
    built.viewport_system = find_library<ViewportSystem>(built.gfx);
    built.camera_system = find_library<CameraSystem>(built.gfx);
    built.shader_system = find_library<ShaderSystem>(built.gfx);
    built.material_system = find_library<MaterialSystem>(built.gfx);
    built.buffer_system = find_library<BufferSystem>(built.gfx);
    built.buffer_generators = find_library<BufferGenerators>(built.gfx);
    built.ui_system = find_library<UiSystem>(built.gfx);
    built.ui_generators = find_library<UiGenerators>(built.gfx);
    built.object_system = find_library<ObjectSystem>(built.gfx);
    built.light_system = find_library<LightSystem>(built.gfx);
    built.renderer = find_library<Renderer>(built.gfx);
    built.font_loader = find_library<FontLoader>(built.gfx);
    // One check over every library, so the text does not say which one is missing.
    ASSUMPTION(built.background_system != nullptr && built.viewport_system != nullptr &&
               built.camera_system != nullptr && built.shader_system != nullptr && built.material_system != nullptr &&
               built.buffer_system != nullptr && built.buffer_generators != nullptr && built.ui_system != nullptr &&
               built.ui_generators != nullptr && built.object_system != nullptr && built.light_system != nullptr &&
               built.renderer != nullptr && built.font_loader != nullptr);
    return built;
}

void forget_index() noexcept
{
    index_built = false;
    the_index = Index{};
}

} // namespace

Index& index()
{
    if (!index_built) {
        the_index = build_index();
        index_built = true;
    }
    return the_index;
}

BackgroundSystem* background_system() { return index().background_system; }
ViewportSystem* viewport_system() { return index().viewport_system; }
CameraSystem* camera_system() { return index().camera_system; }
ShaderSystem* shader_system() { return index().shader_system; }
MaterialSystem* material_system() { return index().material_system; }
BufferSystem* buffer_system() { return index().buffer_system; }
BufferGenerators* buffer_generators() { return index().buffer_generators; }
UiSystem* ui_system() { return index().ui_system; }
UiGenerators* ui_generators() { return index().ui_generators; }
ObjectSystem* object_system() { return index().object_system; }
LightSystem* light_system() { return index().light_system; }
Renderer* renderer() { return index().renderer; }
FontLoader* font_loader() { return index().font_loader; }

void boot(com::Folder* root)
{
    forget_index();
    __com__reflection__detail__camera_register_constructors();
    __com__reflection__detail__light_register_constructors();
    __com__reflection__detail__material_register_constructors();
    // Meshes without tangents (spheres, capsules, cylinders, cones, given triangles) read the
    // attribute's current value; a zero tangent would make the lit shaders' basis NaN.
    osi::gl_call(glVertexAttrib3f, 2u, 1.0f, 0.0f, 0.0f);
    auto* gfx = root->push_back<com::Folder>(std::string("gfx"));
    gfx->push_back<ShaderSystem>();
    gfx->push_back<UiGenerators>();
    gfx->push_back<UiUpdater>();
    gfx->push_back<MaterialSystem>();
    gfx->push_back<BufferSystem>();
    gfx->push_back<BufferGenerators>();
    gfx->push_back<BackgroundSystem>();
    gfx->push_back<ViewportSystem>();
    gfx->push_back<ObjectSystem>();
    gfx->push_back<LightSystem>();
    gfx->push_back<CameraSystem>();
    gfx->push_back<FontLoader>();
    gfx->push_back<UiSystem>();
    // Last: its insertion is the first to use the accessors, and so builds the index.
    gfx->push_back<Renderer>();
    (void)index();
}

void shutdown(com::Folder* root)
{
    if (auto* gfx = root->find<com::Folder>("gfx")) {
        for (const std::string& name :
             {Renderer::item_name(), UiSystem::item_name(), FontLoader::item_name(), CameraSystem::item_name(),
              LightSystem::item_name(), ObjectSystem::item_name(), ViewportSystem::item_name(),
              BackgroundSystem::item_name(), BufferGenerators::item_name(), BufferSystem::item_name(),
              MaterialSystem::item_name(), ShaderSystem::item_name(), UiGenerators::item_name(),
              UiUpdater::item_name()})
            // A library erased earlier (through the tree) is simply skipped, as erase does.
            gfx->erase(name);
        root->erase("gfx");
    }
    // Last: libraries reach each other through the index while they leave.
    forget_index();
    // The GL state shared by all buffers dies with this context; a later boot may run on another.
    detail::BufferGL::forget_binding();
    detail::SkinningUbosGL::release();
}

} // namespace gfx
