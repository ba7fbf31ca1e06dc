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
#include "gfx/object_system.hpp"
#include "gfx/viewport_system.hpp"
#include "gfx/detail/buffer_gl.hpp"
#include "gfx/detail/skinning_ubos_gl.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

Index the_index;
bool index_built = false;

template <typename Library> Library* find_library(com::Folder* gfx)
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
    built.buffer_system = find_library<BufferSystem>(built.gfx);
    built.buffer_generators = find_library<BufferGenerators>(built.gfx);
    built.object_system = find_library<ObjectSystem>(built.gfx);
    built.light_system = find_library<LightSystem>(built.gfx);
    // One check over every library, so the text does not say which one is missing.
    ASSUMPTION(built.background_system != nullptr && built.viewport_system != nullptr &&
               built.camera_system != nullptr && built.buffer_system != nullptr &&
               built.buffer_generators != nullptr && built.object_system != nullptr &&
               built.light_system != nullptr);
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
BufferSystem* buffer_system() { return index().buffer_system; }
BufferGenerators* buffer_generators() { return index().buffer_generators; }
ObjectSystem* object_system() { return index().object_system; }
LightSystem* light_system() { return index().light_system; }

void boot(com::Folder* root)
{
    forget_index();
    __com__reflection__detail__camera_register_constructors();
    __com__reflection__detail__light_register_constructors();
    auto* gfx = root->push_back<com::Folder>(std::string("gfx"));
    gfx->push_back<BufferSystem>();
    gfx->push_back<BufferGenerators>();
    gfx->push_back<BackgroundSystem>();
    gfx->push_back<ViewportSystem>();
    gfx->push_back<ObjectSystem>();
    gfx->push_back<LightSystem>();
    gfx->push_back<CameraSystem>();
    (void)index();
}

void shutdown(com::Folder* root)
{
    forget_index();
    if (auto* gfx = root->find<com::Folder>("gfx")) {
        for (const std::string& name :
             {CameraSystem::item_name(), LightSystem::item_name(), ObjectSystem::item_name(),
              ViewportSystem::item_name(), BackgroundSystem::item_name(), BufferGenerators::item_name(),
              BufferSystem::item_name()})
            gfx->erase(name);
        root->erase("gfx");
    }
    // The GL state shared by all buffers dies with this context; a later boot may run on another.
    detail::BufferGL::forget_binding();
    detail::SkinningUbosGL::release();
}

} // namespace gfx
