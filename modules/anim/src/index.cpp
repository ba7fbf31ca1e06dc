// Boot and shutdown of the anim module, and its index.

#include "anim/index.hpp"

#include <memory>
#include <optional>

#include "anim/animation_system.hpp"
#include "anim/animator.hpp"
#include "com/folder.hpp"
#include "com/reflection/constructor.hpp"
#include "utils/assumptions.hpp"

namespace anim {

namespace {

// Cached pointers into the item tree, built by the first index() call and dropped whenever boot or
// shutdown changes the tree.
std::optional<Index> the_index;

} // namespace

Index::Index()
{
    // Each lookup passes a null on, so a missing root, folder or system all end at the one
    // assumption below.
    com::Folder* root = com::root();
    folder = root ? root->find<com::Folder>("anim") : nullptr;
    system = folder ? folder->find<AnimationSystem>(AnimationSystem::default_name) : nullptr;
    ASSUMPTION(system != nullptr);
}

const Index& index()
{
    // A failed build leaves the index empty, so the next call tries again.
    if (!the_index)
        the_index.emplace();
    return *the_index;
}

AnimationSystem* animation_system() { return index().system; }

void boot(com::Folder* root)
{
    the_index.reset();
    com::register_constructor(com::Reflection::Constructor{
        "anim::Animator", {}, [](const com::Reflection::Arguments&) -> std::unique_ptr<com::ContextItem> {
            return std::make_unique<Animator>();
        }});
    // The Index constructor and shutdown find these items by the same folder name and default
    // names, so the two sides must change together.
    auto* folder = root->push_back<com::Folder>(std::string("anim"));
    folder->push_back<Animator>();
    folder->push_back<AnimationSystem>();
}

void shutdown(com::Folder* root)
{
    the_index.reset();
    auto* folder = root->find<com::Folder>("anim");
    if (folder == nullptr)
        return;
    // Items go in the reverse order of boot, the system before the animator.
    if (auto* system = folder->find<AnimationSystem>(AnimationSystem::default_name))
        folder->erase(system);
    if (auto* animator = folder->find<Animator>(Animator::default_name))
        folder->erase(animator);
    root->erase(folder);
    // Code run by the erasures may have called index() and cached pointers to items now gone.
    the_index.reset();
}

} // namespace anim
