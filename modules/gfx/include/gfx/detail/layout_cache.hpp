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
#include <vector>

#include "com/item_ref.hpp"
#include "com/watch.hpp"
#include "gfx/detail/draw_layout.hpp"

namespace com {
class ContextItem;
class Folder;
class Link;
} // namespace com

namespace gfx::detail {

class LayoutCache : public com::Watcher {
public:
    explicit LayoutCache(com::Folder* collection);
    ~LayoutCache();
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

    // Each watch's tag is the node it belongs to.
    void on_watched(const com::WatchEvent& event, std::uintptr_t tag) override;

private:
    struct Node;
    class NodeDependencies;
    void watch(Node& node, com::ContextItem* item, bool own);
    void release_dependencies(Node& node);
    void release_subtree(Node& node);
    // Something the node's drawing came from changed: it lets go of it and is resolved again.
    void stale(Node& node);
    // The node's folder leaves: all it and its walk watched goes now, before it may be destroyed.
    void gone(Node& node);

    std::unique_ptr<Node> new_node(com::Folder* folder);
    void refresh(Node& node);
    void resolve_own(Node& node, com::Folder* folder);
    void reconcile_children(Node& node, com::Folder* folder);
    void lay_out(const Node& node);
    void lay_out_object(const Node& node);

    com::ItemRef collection;
    std::unique_ptr<Node> root;
    LightSetNumbers light_sets;
    CollectionLayout flat;
    // Counts the events heard; `flat` is current while its generation equals it.
    std::uint64_t changes = 0;
    bool any_stale = true;
    int walks = 0;
};

} // namespace gfx::detail
