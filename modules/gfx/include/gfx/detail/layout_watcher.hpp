#pragma once

// Subscribes to the folders and links a cached draw layout was resolved from and calls back at
// the first insertion, erasure or re-targeting among them. It is never placed in the tree; it
// leaves every item it still watches when told to or when it goes.

#include <functional>
#include <unordered_set>
#include <vector>

#include "com/context_item.hpp"
#include "com/item_ref.hpp"

namespace com {
class Folder;
class Link;
} // namespace com

namespace gfx::detail {

class LayoutWatcher : public com::ContextItem {
public:
    explicit LayoutWatcher(std::function<void()> changed);
    ~LayoutWatcher() noexcept(false) override;

    // Each item is watched once, however often it is asked for.
    void watch_folder(com::Folder* folder);
    void watch_target(com::Link* link);
    void watch_erase(com::ContextItem* item);
    // Leaves every item still alive.
    void leave_all();
    bool watching() const noexcept { return !watches.empty(); }

    com::ContextItem* clone() override { return nullptr; }
    void on_erase(com::ContextItem* item) override;
    void on_folder_inserted(com::Folder* folder, com::Folder* item) override;
    void on_file_inserted(com::Folder* folder, com::File* item) override;
    void on_link_inserted(com::Folder* folder, com::Link* item) override;
    void on_folder_erase(com::Folder* folder, com::Folder* item) override;
    void on_file_erase(com::Folder* folder, com::File* item) override;
    void on_link_erase(com::Folder* folder, com::Link* item) override;
    void on_target_changed(com::Link* link) override;

private:
    enum Channel { FOLDER_CHANGES, TARGET_CHANGES, ERASURE };
    struct Watch {
        com::ItemRef item;
        Channel channel;
    };
    bool first_watch(const com::ContextItem* item, Channel channel);
    void changed_now();

    std::function<void()> changed;
    std::vector<Watch> watches;
    std::unordered_set<const com::ContextItem*> watched[3];
};

} // namespace gfx::detail
