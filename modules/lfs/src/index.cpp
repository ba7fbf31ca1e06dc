// Boot and shutdown of the lfs module and its index.

#include "lfs/index.hpp"

#include <stdexcept>
#include <string>

#include "com/folder.hpp"
#include "lfs/loader.hpp"
#include "lfs/updater.hpp"
#include "osi/run.hpp"
#include "utils/assumptions.hpp"

namespace lfs {

namespace {

Index the_index;
bool index_built = false;

// Gives osi a blocking read through the loader and turns each failure into a runtime_error with a
// readable reason. The bytes are returned as a copy; the handle stays in the tree and keeps its
// own.
std::vector<std::uint8_t> read_now(const std::vector<std::string>& path)
{
    Loader* loader = get_loader();
    if (!loader)
        throw std::runtime_error("no loader is running.");
    ResourceHandle* handle = nullptr;
    try {
        handle = loader->load_now(path);
    } catch (const assumption_failure&) {
        throw std::runtime_error(loader->refusal(path));
    }
    if (handle->state != ResourceHandle::LOADED)
        throw std::runtime_error(handle->error_message);
    return handle->data;
}

} // namespace

Index* index()
{
    if (!index_built) {
        the_index = Index{};
        com::Folder* root = com::root();
        if (auto* lfs = root ? root->find<com::Folder>("lfs") : nullptr) {
            the_index.data = lfs->find<com::Folder>("data");
            the_index.loader = lfs->find<Loader>(Loader::default_name);
        }
        // A lookup that found nothing is kept too: the null pointers stay until a boot or a
        // shutdown resets the flag.
        index_built = true;
    }
    return &the_index;
}

Loader* get_loader() { return index()->loader; }
com::Folder* get_data_folder() { return index()->data; }

void boot(com::Folder* root)
{
    // The next index() call must come after the folder and the loader below exist, or it would
    // keep nulls.
    index_built = false;
    auto* lfs = root->push_back<com::Folder>(std::string("lfs"));
    lfs->push_back<com::Folder>(std::string("data"));
    lfs->push_back<Loader>();
    lfs->push_back<Updater>();
    osi::set_file_reader(read_now);
}

void shutdown(com::Folder* root)
{
    // The reader goes first, so that osi no longer calls into a loader being taken down; then the
    // items go in reverse order of the boot.
    osi::set_file_reader(nullptr);
    if (auto* lfs = root->find<com::Folder>("lfs")) {
        lfs->erase(Updater::default_name);
        lfs->erase(Loader::default_name);
        lfs->erase("data");
        root->erase("lfs");
    }
    index_built = false;
    the_index = Index{};
}

} // namespace lfs
