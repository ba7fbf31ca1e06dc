// Boot and shutdown of the gfx module and its index.

#include "gfx/index.hpp"

#include <string>

#include "com/folder.hpp"
#include "gfx/buffer_system.hpp"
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
    built.buffer_system = find_library<BufferSystem>(built.gfx);
    // One check over every library, so the text does not say which one is missing.
    ASSUMPTION(built.buffer_system != nullptr);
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

BufferSystem* buffer_system() { return index().buffer_system; }

void boot(com::Folder* root)
{
    forget_index();
    auto* gfx = root->push_back<com::Folder>(std::string("gfx"));
    gfx->push_back<BufferSystem>();
    (void)index();
}

void shutdown(com::Folder* root)
{
    forget_index();
    if (auto* gfx = root->find<com::Folder>("gfx")) {
        for (const std::string& name : {BufferSystem::item_name()})
            gfx->erase(name);
        root->erase("gfx");
    }
    // The GL state shared by all buffers dies with this context; a later boot may run on another.
    detail::BufferGL::forget_binding();
    detail::SkinningUbosGL::release();
}

} // namespace gfx
