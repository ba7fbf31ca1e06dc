#include "lfs/updater.hpp"

#include <utility>
#include <vector>

#include "com/folder.hpp"
#include "com/item_ref.hpp"
#include "com/link.hpp"
#include "com/tree_pin.hpp"
#include "lfs/index.hpp"
#include "lfs/loader.hpp"
#include "osi/index.hpp"
#include "utils/assumptions.hpp"

namespace lfs {

Updater::Updater(std::string name) : com::Runner(std::move(name), false) {}

Updater::~Updater() noexcept(false) = default;

void Updater::initialize()
{
    com::Folder* updaters = osi::get_updaters();
    ASSUMPTION(updaters != nullptr);
    updaters->push_front<com::Link>(link_name(), static_cast<com::ContextItem*>(this));
}

void Updater::release()
{
    // Looked up from the root, not through the osi index: the updaters may be gone already
    // when the whole tree is taken down at once.
    com::Folder* root = com::root();
    if (!root)
        return;
    if (auto* updaters = dynamic_cast<com::Folder*>(root->locate({"osi", "runners", "updaters"})))
        updaters->erase(link_name());
}

com::ContextItem* Updater::clone() { return nullptr; }

void Updater::next_round()
{
    Loader* loader = get_loader();
    if (!loader)
        return;
    // A subscriber may erase this runner or the loader (refused) or handles of the batch not
    // told yet (skipped).
    const com::TreePin in_use{this, loader};
    std::vector<com::ItemRef> delivered;
    for (ResourceHandle* handle : loader->take_results())
        delivered.push_back(handle->ref());
    for (const com::ItemRef& handle : delivered)
        if (auto* live = static_cast<ResourceHandle*>(handle.get()))
            live->notify_content_changed();
}

} // namespace lfs
