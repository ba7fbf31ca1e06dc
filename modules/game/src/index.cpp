// Boot and shutdown of the game module and its index.

#include "game/index.hpp"

#include <string>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "game/camera/updater.hpp"
#include "game/shell/presenter.hpp"

namespace gam {

namespace {

// Cached pointers into the folder tree, which owns what they point to. They count only while
// `index_built` is true.
Index the_index;
bool index_built = false;

const std::string game_name = "game";
const std::string camera_name = "camera";
const std::string grid_name = "grid";

com::Frame* frame_in(com::Folder* game, const std::string& folder)
{
    auto* holder = game ? game->find<com::Folder>(folder) : nullptr;
    return holder ? holder->find<com::Frame>(com::Frame::default_name) : nullptr;
}

} // namespace

// Looks the folders up under the current root on first use and then keeps the result, even when it
// found nothing, until boot or shutdown clears the flag. The pointer itself is never null, but its
// members can be.
Index* index()
{
    if (!index_built) {
        com::Folder* root = com::root();
        the_index = Index{};
        the_index.game_folder = root ? root->find<com::Folder>(game_name) : nullptr;
        the_index.camera_frame = frame_in(the_index.game_folder, camera_name);
        the_index.grid_frame = frame_in(the_index.game_folder, grid_name);
        index_built = true;
    }
    return &the_index;
}

com::Folder* game_folder() { return index()->game_folder; }
com::Frame* camera_frame() { return index()->camera_frame; }
com::Frame* grid_frame() { return index()->grid_frame; }

Index* boot(com::Folder* root)
{
    // Drops a cache left from an earlier tree, so that the next lookup finds the folders pushed
    // below. That lookup searches com::root() and not the argument, so `root` must be the current
    // root.
    index_built = false;
    auto* game = root->push_back<com::Folder>(game_name);
    game->push_back<com::Folder>(camera_name)->push_back<com::Frame>();
    game->push_back<com::Folder>(grid_name)->push_back<com::Frame>();
    // The runners reach the frames through the index as they enter the folder.
    game->push_back<Updater>();
    game->push_back<Presenter>();
    return index();
}

void shutdown(com::Folder* root)
{
    if (auto* game = root->find<com::Folder>(game_name)) {
        // Erases in the reverse of the boot order, so the runners go before the frames they use.
        for (const std::string& name : {Presenter::default_name(), Updater::default_name(), grid_name, camera_name})
            game->erase(name);
        root->erase(game);
    }
    index_built = false;
    the_index = Index{};
}

} // namespace gam
