#pragma once

// One collection's draw layout kept up to date as its tree changes. The walk is held as a tree
// of the folders it passes through; an event marks the folder it names (or the object that
// depends on it) stale and lets go at once of what that object watched, so that nothing it
// watches can be destroyed under it. The next request re-resolves only the stale folders: an
// inserted child is resolved at its place, an erased one dropped, a re-targeted link re-reads
// its object; then the flat layout is laid out again from what is held (plain copies).
//
// A folder moved from one parent to another is resolved anew under its new parent; the
// collection itself erased or replaced starts over.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "com/context_item.hpp"
#include "com/item_ref.hpp"
#include "gfx/detail/draw_layout.hpp"

namespace com {
class File;
class Folder;
class Link;
} // namespace com

namespace gfx::detail {

class LayoutCache : public com::ContextItem {
public:
    explicit LayoutCache(com::Folder* collection);
    ~LayoutCache() noexcept(false) override;
    LayoutCache(const LayoutCache&) = delete;
    LayoutCache& operator=(const LayoutCache&) = delete;

    // Whether this is still the layout of that folder (not erased since, not another one at the
    // same address).
    bool holds(const com::Folder* collection) const noexcept;
    // The layout as the tree is now. While a walk over it runs, the one being walked is kept as
    // it is (its `current` tells whether its plain pointers still hold).
    const CollectionLayout& layout();
    // Marks a walk over the layout; no update happens while one runs.
    class Walk {
    public:
        explicit Walk(LayoutCache& cache_) : cache(cache_) { ++cache.walks; }
        ~Walk() { --cache.walks; }
        Walk(const Walk&) = delete;
        Walk& operator=(const Walk&) = delete;

    private:
        LayoutCache& cache;
    };
    bool walked() const noexcept { return walks > 0; }
    // Leaves every item still watched; the layout is resolved anew on the next request.
    void leave_all();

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
    struct Node;
    class NodeDependencies;
    enum class Kind : std::uint8_t { FOLDER, LINK };
    struct Watch {
        com::ItemRef item;
        Kind kind;
        // The nodes that hear of it; the item is subscribed to while there is one.
        std::vector<Node*> owners;
    };

    void watch(Node& node, com::ContextItem* item, Kind kind, bool own);
    void unwatch(Node& node, const com::ContextItem* item);
    void release_dependencies(Node& node);
    void release_subtree(Node& node);
    // Something changed at the item: its owners go stale.
    void touched(const com::ContextItem* item);
    // The item leaves its folder: what it watched goes now, before it may be destroyed.
    void leaving(const com::ContextItem* item);
    void stale(Node& node);

    std::unique_ptr<Node> new_node(com::Folder* folder);
    void refresh(Node& node);
    void resolve_own(Node& node, com::Folder* folder);
    void reconcile_children(Node& node, com::Folder* folder);
    void lay_out(const Node& node);
    void lay_out_object(const Node& node);

    com::ItemRef collection;
    bool watching_erase = false;
    std::unique_ptr<Node> root;
    std::unordered_map<const com::ContextItem*, Watch> watches;
    LightSetNumbers light_sets;
    CollectionLayout flat;
    // Counts the events heard; `flat` is current while its generation equals it.
    std::uint64_t changes = 0;
    bool any_stale = true;
    int walks = 0;
};

} // namespace gfx::detail
