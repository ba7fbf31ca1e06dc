#pragma once

// The lfs module: boot, shutdown and the index through which other modules reach the loader.

namespace com {
class Folder;
}

namespace lfs {

struct Loader;

struct Index {
    com::Folder* data = nullptr;
    Loader* loader = nullptr;
};

// Creates "lfs" with "data", the loader and the updater, and lets the run loop read files.
void boot(com::Folder* root);
void shutdown(com::Folder* root);

// Built from the tree on first use after the boot; each boot builds it anew and the shutdown
// clears it.
Index* index();
Loader* get_loader();
com::Folder* get_data_folder();

} // namespace lfs
