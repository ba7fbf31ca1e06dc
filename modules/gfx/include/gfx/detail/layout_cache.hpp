#pragma once

// One collection's draw layout kept up to date as its tree changes. The walk is held as a tree
// of the folders it passes through; each folder node knows how many steps, objects and frames
// its subtree adds to the flat layout, so the place of any node there is found from its
// siblings and the flat arrays are patched at that place instead of being laid out again.
//
// An event names what changed and is kept on the node it concerns, which is queued up the tree:
// - a walked child folder inserted: it is resolved alone and spliced in at its place;
// - a walked child folder leaving: it lets go of what it watched at once (nothing it watches
//   can be destroyed under it) and its steps are cut out at the next update;
// - a link, file, "lights" or other dependency of an object changed, or a re-target: only that
//   object is resolved again and its record replaced;
// - a "frames" folder entering or leaving a folder changes which of its children come before
//   the object: that folder's subtree is laid out again (the one fallback to a rebuild, bounded
//   by that subtree). The collection itself erased or replaced starts over.
//
// Patching moves the tail of the flat arrays and renumbers the object and frame indices after
// the place (plain integer passes); nothing else is visited.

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

    // What a part of the walk adds to the flat layout; also a place in it.
    struct Span {
        std::size_t steps = 0;
        std::size_t objects = 0;
        std::size_t frames = 0;
        Span& operator+=(const Span& other);
        Span& operator-=(const Span& other);
    };

private:
    struct Node;
    class NodeDependencies;
    // Steps, objects, records and frames of a part of the walk, numbered from its start.
    struct Piece {
        std::vector<WalkStep> steps;
        std::vector<const ObjectLayout*> objects;
        std::vector<DrawRecord> records;
        std::vector<com::Frame*> frames;
    };

    void watch(Node& node, com::ContextItem* item, bool own);
    void release_dependencies(Node& node);
    void release_subtree(Node& node);
    // Queues the node (and the way up to the root) for the next update.
    void queue(Node& node);
    // The node's children and own drawing are resolved again.
    void stale(Node& node);
    // Only the node's own scissor and object are resolved again.
    void own_stale(Node& node);
    // The node's folder leaves: all it and its walk watched goes now, before it may be destroyed.
    void gone(Node& node);
    void heard_child(Node& node, const com::WatchEvent& event);

    std::unique_ptr<Node> new_node(com::Folder* folder, Node* parent);
    void start_over(com::Folder* folder);

    // Brings the node's part of the flat layout, which starts at `at`, up to date.
    void update(Node& node, Span at);
    void update_queued_children(Node& node, Span at);
    void drop_gone_children(Node& node, Span at);
    void place_inserted_children(Node& node, Span at);
    void replace_own(Node& node, Span at);
    // The whole subtree laid out again in place (its folder's own children changed).
    void rebuild(Node& node, Span at);

    // Where the node's own object step begins, and where child `index` begins.
    Span object_start(const Node& node, Span at) const;
    Span child_start(const Node& node, std::size_t index, Span at) const;
    // The index among the node's children at which a newly inserted walked folder belongs; none
    // when it is not (or no longer) a child of the node's folder.
    bool insertion_index(const Node& node, const com::Folder* child, std::size_t& index, bool& after_frames) const;
    std::size_t index_of(const Node& parent, const Node& child) const;

    // Resolves every stale node of a subtree (not patching the flat layout: its caller lays the
    // subtree out again) and sets the spans.
    void resolve_subtree(Node& node);
    void resolve_own(Node& node);
    void reconcile_children(Node& node);
    void lay_out(Node& node, Piece& out);
    void lay_out_object(const Node& node, Piece& out);
    Span own_object_span(const Node& node) const;

    // Cuts `count` from the flat layout at `at` and puts `piece` there, renumbering what follows;
    // `mixed_cut` of the objects cut had more than frame links in "frames".
    void splice(Span at, Span count, const Piece& piece, std::size_t mixed_cut);
    std::size_t mixed_in(Span at, Span count) const;
    // The spans of the node and every node above it grow by `added` and shrink by `removed`.
    void resize_up(Node& node, Span added, Span removed);

    com::ItemRef collection;
    std::unique_ptr<Node> root;
    LightSetNumbers light_sets;
    CollectionLayout flat;
    // How many of the flat layout's objects have something other than frame links in "frames".
    std::size_t mixed_frames = 0;
    // Counts the events heard; `flat` is current while its generation equals it.
    std::uint64_t changes = 0;
    bool any_queued = true;
    int walks = 0;
};

} // namespace gfx::detail
