#pragma once

// The game module: its boot and shutdown, and the index of the items every part of the game
// reaches for.

namespace com {
class Folder;
class Frame;
} // namespace com

namespace gam {

struct Index {
    com::Folder* game_folder = nullptr;
    com::Frame* camera_frame = nullptr;
    com::Frame* grid_frame = nullptr;
};

// Appends "game" to the root with "camera" and "grid" (a frame each), the camera updater and
// the presenter, in this order; the presenter starts the benchmark. Returns the index, built
// while those items exist.
Index* boot(com::Folder* root);
// Erases the presenter (which stops the benchmark), the updater, "grid" and "camera", then
// "game" itself.
void shutdown(com::Folder* root);

// Built from the tree on first use after a boot; each boot builds it anew and the shutdown
// clears it, so that a second run in one process finds no stale pointers. A missing or
// differently typed item reads null.
Index* index();
com::Folder* game_folder();
com::Frame* camera_frame();
com::Frame* grid_frame();

} // namespace gam
