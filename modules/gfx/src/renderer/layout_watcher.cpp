/*
 * Reports the first change among the things it watches and then stops listening. Each watch method
 * registers this item for callbacks and records the pair of item and channel, once to refuse
 * duplicates and once to be able to unregister. The callbacks all end in changed_now(), which
 * gives up every watch before it calls `changed`, so further changes are heard only after new
 * watches are set up.
 */
#include "gfx/detail/layout_watcher.hpp"

#include <utility>

#include "com/folder.hpp"
#include "com/link.hpp"

namespace gfx::detail {

LayoutWatcher::LayoutWatcher(std::function<void()> changed_)
    : com::ContextItem("layout_watcher"), changed(std::move(changed_))
{
}

// May throw, since unregistering runs here.
LayoutWatcher::~LayoutWatcher() noexcept(false) { leave_all(); }

bool LayoutWatcher::first_watch(const com::ContextItem* item, Channel channel)
{
    // True only the first time for this item and channel. Channels are kept apart, so a folder can
    // be watched both for its contents and for its erasure.
    return watched[channel].insert(item).second;
}

void LayoutWatcher::watch_folder(com::Folder* folder)
{
    if (!first_watch(folder, FOLDER_CHANGES))
        return;
    // These six registrations must be matched one for one in leave_all().
    folder->register_on_folder_inserted(this);
    folder->register_on_file_inserted(this);
    folder->register_on_link_inserted(this);
    folder->register_on_folder_erase(this);
    folder->register_on_file_erase(this);
    folder->register_on_link_erase(this);
    watches.push_back({folder->ref(), FOLDER_CHANGES});
}

void LayoutWatcher::watch_target(com::Link* link)
{
    if (!first_watch(link, TARGET_CHANGES))
        return;
    link->register_on_target_changed(this);
    watches.push_back({link->ref(), TARGET_CHANGES});
}

void LayoutWatcher::watch_erase(com::ContextItem* item)
{
    if (!first_watch(item, ERASURE))
        return;
    item->register_on_erase(this);
    watches.push_back({item->ref(), ERASURE});
}

void LayoutWatcher::leave_all()
{
    // Taken first: leaving cannot call back, but the lists must be empty whatever happens.
    std::vector<Watch> left = std::move(watches);
    watches.clear();
    for (auto& set : watched)
        set.clear();
    for (const Watch& watch : left) {
        com::ContextItem* item = watch.item.get();
        // The item no longer exists, so there is nothing to unregister from.
        if (item == nullptr)
            continue;
        switch (watch.channel) {
        case FOLDER_CHANGES: {
            // The cast relies on watch_folder() being the only one to record this channel.
            auto* folder = static_cast<com::Folder*>(item);
            folder->unregister_on_folder_inserted(this);
            folder->unregister_on_file_inserted(this);
            folder->unregister_on_link_inserted(this);
            folder->unregister_on_folder_erase(this);
            folder->unregister_on_file_erase(this);
            folder->unregister_on_link_erase(this);
            break;
        }
        case TARGET_CHANGES:
            static_cast<com::Link*>(item)->unregister_on_target_changed(this);
            break;
        case ERASURE:
            item->unregister_on_erase(this);
            break;
        }
    }
}

void LayoutWatcher::changed_now()
{
    // Leaving comes first so that `changed` may set up new watches without having them wiped
    // afterwards.
    leave_all();
    changed();
}

void LayoutWatcher::on_erase(com::ContextItem*) { changed_now(); }
void LayoutWatcher::on_folder_inserted(com::Folder*, com::Folder*) { changed_now(); }
void LayoutWatcher::on_file_inserted(com::Folder*, com::File*) { changed_now(); }
void LayoutWatcher::on_link_inserted(com::Folder*, com::Link*) { changed_now(); }
void LayoutWatcher::on_folder_erase(com::Folder*, com::Folder*) { changed_now(); }
void LayoutWatcher::on_file_erase(com::Folder*, com::File*) { changed_now(); }
void LayoutWatcher::on_link_erase(com::Folder*, com::Link*) { changed_now(); }
void LayoutWatcher::on_target_changed(com::Link*) { changed_now(); }

} // namespace gfx::detail
