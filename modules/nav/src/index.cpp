// Boot and shutdown of the nav module and its index.

#include "nav/index.hpp"

#include <string>

#include "com/folder.hpp"
#include "nav/scene/navigation_system.hpp"

namespace nav {

namespace {

// Cached lookup result; its contents count only while index_built is true.
Index the_index;
bool index_built = false;

} // namespace

// Looks the systems up on the first call after boot or shutdown and returns the cached result
// afterwards. Without a root or a "nav" folder the entry keeps its Index{} defaults, and that
// result is cached too until the flag is reset.
Index* index()
{
    if (!index_built) {
        the_index = Index{};
        com::Folder* root = com::root();
        if (auto* nav = root ? root->find<com::Folder>("nav") : nullptr) {
            the_index.navigation_system = nav->find<NavigationSystem>(NavigationSystem::default_name);
            the_index.volume_navigation_system =
                nav->find<VolumeNavigationSystem>(VolumeNavigationSystem::default_name);
        }
        index_built = true;
    }
    return &the_index;
}

NavigationSystem* navigation_system() { return index()->navigation_system; }
VolumeNavigationSystem* volume_navigation_system() { return index()->volume_navigation_system; }

void boot(com::Folder* root)
{
    // Forces a new lookup, since cached pointers would belong to an earlier tree.
    index_built = false;
    auto* nav = root->push_back<com::Folder>(std::string("nav"));
    nav->push_back<NavigationSystem>();
    nav->push_back<VolumeNavigationSystem>();
    nav->push_back<com::Folder>(std::string("scenes"));
}

void shutdown(com::Folder* root)
{
    if (auto* nav = root->find<com::Folder>("nav")) {
        // The systems are erased in the reverse of the order boot adds them, before their folder.
        nav->erase(VolumeNavigationSystem::default_name);
        nav->erase(NavigationSystem::default_name);
        root->erase("nav");
    }
    // Resetting both keeps index() from handing out pointers to the erased systems.
    index_built = false;
    the_index = Index{};
}

} // namespace nav
