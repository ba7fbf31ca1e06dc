#pragma once

// The nav module: its boot and shutdown, and the index through which programs reach it.

namespace com {
class Folder;
}

namespace nav {

struct NavigationSystem;
struct VolumeNavigationSystem;

struct Index {
    NavigationSystem* navigation_system = nullptr;
    VolumeNavigationSystem* volume_navigation_system = nullptr;
};

// Creates "nav" with "navigation_system.lib", "volume_navigation_system.lib" and "scenes".
void boot(com::Folder* root);
// Erases the two systems, then "nav" with every scene below it.
void shutdown(com::Folder* root);

// Built from the tree on first use after a boot; each boot builds it anew and the shutdown
// clears it, so that one process can run more than once.
Index* index();
NavigationSystem* navigation_system();
VolumeNavigationSystem* volume_navigation_system();

} // namespace nav
