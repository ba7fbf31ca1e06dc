/*
 * Keeps a flat drawing layout of a folder tree (steps, objects, records, frames) current by
 * patching only the ranges that changed. A tree of nodes mirrors the walked folders, and each
 * node's span counts what its subtree occupies in the flat vectors, so positions are added up from
 * spans and not stored. Watch events only mark nodes and queue the path to the root; layout()
 * later follows the queued paths, resolves what is marked and splices the results in. Every splice
 * needs a matching span change, because later positions are computed from the spans.
 */
#include "gfx/detail/layout_cache.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/object_system.hpp"
#include "utils/assumptions.hpp"

namespace gfx::detail {

namespace {

const std::string frames_name = "frames";

// Puts `with` in place of `count` elements at `at`, moving only the tail.
template <typename T>
void replace_range(std::vector<T>& values, std::size_t at, std::size_t count, const std::vector<T>& with)
{
    // With count 3 and five new elements, three are overwritten and two inserted; with one new
    // element, one is overwritten and two erased. Equal sizes leave the tail where it is.
    const std::size_t common = std::min(count, with.size());
    std::copy_n(with.begin(), common, values.begin() + static_cast<std::ptrdiff_t>(at));
    const auto rest = values.begin() + static_cast<std::ptrdiff_t>(at + common);
    if (count > common)
        values.erase(rest, rest + static_cast<std::ptrdiff_t>(count - common));
    else
        values.insert(rest, with.begin() + static_cast<std::ptrdiff_t>(common), with.end());
}

} // namespace

LayoutCache::Span& LayoutCache::Span::operator+=(const Span& other)
{
    steps += other.steps;
    objects += other.objects;
    frames += other.frames;
    return *this;
}

// Taken only from totals that already include `other`, so no count falls below zero.
LayoutCache::Span& LayoutCache::Span::operator-=(const Span& other)
{
    steps -= other.steps;
    objects -= other.objects;
    frames -= other.frames;
    return *this;
}

// One folder of the walk: what it draws itself (a scissor, an object), its walked children and
// what is left to do for it at the next update.
struct LayoutCache::Node {
    // Null for the root, which is where the walks upward end.
    Node* parent = nullptr;
    com::Folder* folder = nullptr;
    // Must still yield `folder` whenever the node is updated or resolved; both assert it.
    com::ItemRef ref;
    // In the folder's order, without "frames" and the folders passed over. A gone child stays
    // here, its span still counted, until its parent is next updated.
    std::vector<std::unique_ptr<Node>> children;
    bool has_scissor = false;
    com::ItemRef scissor;
    // Set when the folder has a "frames" subfolder; only reconcile_children decides it.
    bool is_object = false;
    // How many walked children come before the object's step (the place of its "frames").
    std::size_t object_at = 0;
    // The flat layout points at this member, so a node must keep its address and may be destroyed
    // only once its entry is cut out or about to be.
    ObjectLayout object;
    // Its `first_frame` counts in `frames`; the flat layout's copy counts in the flat frames.
    DrawRecord record;
    std::vector<com::Frame*> frames;
    // What the object's layout was resolved from, its own folder apart.
    std::vector<com::WatchHandle> dependencies;
    // Survives release_dependencies, so a stale node still hears of its own children and of its
    // folder leaving.
    com::WatchHandle own;
    // What the subtree adds to the flat layout, as it stands there now.
    Span span;
    // Children and own drawing to be resolved again (and the subtree laid out again).
    bool stale = true;
    // Only the own scissor and object to be resolved again.
    bool own_stale = false;
    // Its folder left; the parent cuts it out at the next update.
    bool gone = false;
    std::vector<Node*> gone_children;
    // Walked folders inserted since, in the order heard.
    std::vector<com::ItemRef> inserted;
    // Children with something to do below them, and whether this one is in its parent's list.
    std::vector<Node*> queued_children;
    // When set, the parent's `queued_children` must hold this node, or queue() would stop here and
    // the change would never be reached.
    bool queued = false;
};

// Handed to resolve_object so that whatever folders and links it reads become watches of the node
// being resolved.
class LayoutCache::NodeDependencies final : public LayoutDependencies {
public:
    NodeDependencies(LayoutCache& cache_, Node& node_) : cache(cache_), node(node_) {}
    void depend_on_folder(com::Folder* folder) override
    {
        // The node's own folder is already watched through `own`.
        if (folder != node.folder)
            cache.watch(node, folder, false);
    }
    void depend_on_link(com::Link* link) override { cache.watch(node, link, false); }

private:
    LayoutCache& cache;
    Node& node;
};

LayoutCache::LayoutCache(com::Folder* collection_) : collection(collection_->ref()) {}

// Watches carry node addresses as tags, so they are given up before the nodes are destroyed.
LayoutCache::~LayoutCache() { leave_all(); }

bool LayoutCache::holds(const com::Folder* folder) const noexcept
{
    // The null test matters once the collection has been erased: `collection` then yields null and
    // would match a null argument.
    return folder != nullptr && collection.get() == folder;
}

void LayoutCache::watch(Node& node, com::ContextItem* item, bool own)
{
    // The tag is the node's address, which on_watched casts back, so the node must outlive the
    // handle.
    com::WatchHandle handle = com::watch(*item, *this, reinterpret_cast<std::uintptr_t>(&node));
    if (own)
        node.own = handle;
    else
        node.dependencies.push_back(handle);
}

void LayoutCache::release_dependencies(Node& node)
{
    for (com::WatchHandle& handle : node.dependencies)
        com::unwatch(handle);
    node.dependencies.clear();
}

void LayoutCache::release_subtree(Node& node)
{
    release_dependencies(node);
    com::unwatch(node.own);
    for (const auto& child : node.children)
        release_subtree(*child);
}

void LayoutCache::queue(Node& node)
{
    any_queued = true;
    // Stops at the first node already queued, since its ancestors are queued too. For root/a/b,
    // queueing b lists b in a and a in root; queueing a's other child c afterwards only adds c to
    // a. The root is in no list, and `any_queued` stands for it.
    for (Node* at = &node; at->parent != nullptr && !at->queued; at = at->parent) {
        at->queued = true;
        at->parent->queued_children.push_back(at);
    }
}

void LayoutCache::stale(Node& node)
{
    // One change is enough to force a new resolve, so the dependencies are dropped now and
    // collected again by resolve_own.
    release_dependencies(node);
    node.stale = true;
    queue(node);
    // The flat layout carries a pointer to this counter beside the value it was built at, so a
    // holder can see that it is out of date.
    ++changes;
}

// Unlike stale(), this keeps the list of children and the parts they have laid out.
void LayoutCache::own_stale(Node& node)
{
    release_dependencies(node);
    node.own_stale = true;
    queue(node);
    ++changes;
}

void LayoutCache::gone(Node& node)
{
    // A second notice must not put the node into the parent's `gone_children` twice.
    if (node.gone)
        return;
    // What lies below has left already when the folder is being erased, not when it is moved.
    release_subtree(node);
    // The node is only marked: the flat layout still points at its object, and its span is needed
    // to find the range to cut.
    node.gone = true;
    any_queued = true;
    ++changes;
    if (node.parent != nullptr) {
        node.parent->gone_children.push_back(&node);
        // The parent is queued and not the node, because update() must not be called on a gone
        // node.
        queue(*node.parent);
    }
}

void LayoutCache::leave_all()
{
    // Marks the root gone, so the next layout() starts over from the collection if that still
    // exists.
    if (root)
        gone(*root);
}

void LayoutCache::on_watched(const com::WatchEvent& event, std::uintptr_t tag)
{
    Node& node = *reinterpret_cast<Node*>(tag);
    // Whatever happened to a dependency, the answer is the same, so the kind of event is not
    // looked at.
    if (event.watched != node.folder) {
        // Something the object was resolved from.
        own_stale(node);
        return;
    }
    switch (event.kind) {
    case com::WatchEvent::LEAVING:
        gone(node);
        // The collection itself goes: the cache no longer holds it.
        if (&node == root.get())
            collection.reset();
        return;
    case com::WatchEvent::INSERTED:
    case com::WatchEvent::ERASING:
        heard_child(node, event);
        return;
    default:
        own_stale(node);
        return;
    }
}

void LayoutCache::heard_child(Node& node, const com::WatchEvent& event)
{
    auto* child = dynamic_cast<com::Folder*>(event.item);
    // Files, links, "lights" and "uniforms" decide only what the folder draws itself.
    if (child == nullptr || passed_over(*child)) {
        own_stale(node);
        return;
    }
    // Where the object stands among the children changes.
    if (child->name() == frames_name) {
        // Only a full reconcile sets `is_object`, so inserting or erasing "frames" cannot be
        // handled by patching the child list.
        stale(node);
        return;
    }
    // A walked child leaving tells its own node.
    if (event.kind != com::WatchEvent::INSERTED)
        return;
    // Only the reference is kept. The position is worked out at the next update, when further
    // insertions or moves may have changed it.
    node.inserted.push_back(child->ref());
    queue(node);
    ++changes;
}

std::unique_ptr<LayoutCache::Node> LayoutCache::new_node(com::Folder* folder, Node* parent)
{
    // The node starts out stale, so its first resolve fills in everything else.
    auto node = std::make_unique<Node>();
    node->parent = parent;
    node->folder = folder;
    node->ref = folder->ref();
    watch(*node, folder, true);
    return node;
}

void LayoutCache::start_over(com::Folder* folder)
{
    // Watches go first because their tags point at the nodes. The flat vectors are then emptied to
    // agree with the empty span of the new root.
    if (root)
        release_subtree(*root);
    root.reset();
    flat.steps.clear();
    flat.objects.clear();
    flat.records.clear();
    flat.frames.clear();
    mixed_frames = 0;
    if (folder != nullptr)
        root = new_node(folder, nullptr);
    any_queued = true;
}

const CollectionLayout& LayoutCache::layout()
{
    // While `walks` is above zero the flat layout is returned as it stands, even with changes
    // waiting, so its vectors do not move under a walk.
    if (walks > 0)
        return flat;
    // After leave_all() the collection is walked anew; after the collection was erased get()
    // yields null and the layout becomes empty.
    if (!root || root->gone)
        start_over(static_cast<com::Folder*>(collection.get()));
    if (!any_queued)
        return flat;
    if (root) {
        update(*root, Span{});
        // The spans add up to the flat layout: every place found from them was right.
        INVARIANT(root->span.steps == flat.steps.size() && root->span.objects == flat.objects.size() &&
                  root->span.frames == flat.frames.size());
    }
    flat.only_frame_links = mixed_frames == 0;
    // Equal to `changes` until the next event raises the counter.
    flat.generation = changes;
    flat.changes = &changes;
    any_queued = false;
    return flat;
}

// `at` is where the node's part starts in the flat layout. It stays valid through all the steps
// below, since changes inside the node move only what comes after its start. Gone children are cut
// first so that insertions are placed among live siblings, and queued children come last, when the
// child list is settled.
void LayoutCache::update(Node& node, Span at)
{
    INVARIANT(!node.gone && node.ref.get() == node.folder);
    if (node.stale) {
        rebuild(node, at);
        return;
    }
    if (!node.gone_children.empty())
        drop_gone_children(node, at);
    if (!node.inserted.empty())
        place_inserted_children(node, at);
    if (node.own_stale)
        replace_own(node, at);
    if (!node.queued_children.empty())
        update_queued_children(node, at);
}

void LayoutCache::update_queued_children(Node& node, Span at)
{
    std::vector<Node*> queued = std::move(node.queued_children);
    node.queued_children.clear();
    // A few are placed from their siblings; many in one pass over all children.
    constexpr std::size_t few = 8;
    if (queued.size() <= few) {
        // Each start is computed after the previous child's update has corrected the spans, so the
        // order of the queue does not matter.
        for (Node* child : queued) {
            child->queued = false;
            update(*child, child_start(node, index_of(node, *child), at));
        }
        return;
    }
    Span start = at;
    start.steps += node.has_scissor ? 1 : 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        // An object that stands after the last child is never counted here, as no child start lies
        // behind it.
        if (node.is_object && i == node.object_at)
            start += own_object_span(node);
        Node& child = *node.children[i];
        if (child.queued) {
            child.queued = false;
            update(child, start);
        }
        // Read after the update, so the next child starts behind this one's new size.
        start += child.span;
    }
}

void LayoutCache::drop_gone_children(Node& node, Span at)
{
    std::vector<Node*> gone_now = std::move(node.gone_children);
    node.gone_children.clear();
    for (Node* child : gone_now) {
        const std::size_t i = index_of(node, *child);
        const Span start = child_start(node, i, at);
        const Span cut = child->span;
        // The objects are counted through pointers into the child's nodes, so this must happen
        // before the child is erased below.
        splice(start, cut, Piece(), mixed_in(start, cut));
        resize_up(node, Span{}, cut);
        // A child can be queued and then leave; its pointer would dangle in the list.
        std::erase(node.queued_children, child);
        release_subtree(*child);
        node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(i));
        // With three children and the object before index 2, dropping the first child moves the
        // object to index 1.
        if (node.is_object && i < node.object_at)
            --node.object_at;
    }
}

void LayoutCache::place_inserted_children(Node& node, Span at)
{
    std::vector<com::ItemRef> inserted = std::move(node.inserted);
    node.inserted.clear();
    for (const com::ItemRef& ref : inserted) {
        auto* child = static_cast<com::Folder*>(ref.get());
        std::size_t index = 0;
        bool after_frames = false;
        // Erased or moved on since, or heard twice.
        if (child == nullptr || !insertion_index(node, child, index, after_frames))
            continue;
        // If the child is already held, the index after its nearest held predecessor is its own
        // position.
        if (index < node.children.size() && node.children[index]->folder == child)
            continue;
        std::unique_ptr<Node> made = new_node(child, &node);
        Node& added = *made;
        resolve_subtree(added);
        Piece piece;
        lay_out(added, piece);
        const Span size = added.span;
        // Counted from the siblings while it adds nothing yet.
        added.span = Span{};
        // The index alone is ambiguous: with `object_at` 1 and index 1 the child may stand on
        // either side of "frames". Before it, `object_at` becomes 2; after it, it stays 1.
        // child_start below relies on the corrected value.
        if (node.is_object && !after_frames)
            ++node.object_at;
        node.children.insert(node.children.begin() + static_cast<std::ptrdiff_t>(index), std::move(made));
        splice(child_start(node, index, at), Span{}, piece, 0);
        added.span = size;
        resize_up(node, size, Span{});
    }
}

void LayoutCache::replace_own(Node& node, Span at)
{
    node.own_stale = false;
    const bool had_scissor = node.has_scissor;
    // Taken before resolve_own, while the scissor flag, record and spans still describe what is in
    // the flat layout.
    const Span place = object_start(node, at);
    const Span old_object = own_object_span(node);
    const bool was_mixed = node.is_object && !node.object.only_frame_links;
    resolve_own(node);
    const Span new_object = own_object_span(node);
    const bool is_mixed = node.is_object && !node.object.only_frame_links;
    // The entry in `flat.objects` needs no change here, because it points at `node.object`, which
    // was assigned in place.
    if (node.is_object && new_object.frames == old_object.frames) {
        // The same shape: the record and its frames are overwritten where they stand.
        DrawRecord& kept = flat.records[place.objects];
        // The new record counts its frames from the node's own list, so the flat position is
        // carried over.
        const std::uint32_t first = kept.first_frame;
        kept = node.record;
        kept.first_frame = first;
        std::copy(node.frames.begin(), node.frames.end(),
                  flat.frames.begin() + static_cast<std::ptrdiff_t>(place.frames));
        mixed_frames = mixed_frames - (was_mixed ? 1 : 0) + (is_mixed ? 1 : 0);
    } else {
        Piece piece;
        if (node.is_object)
            lay_out_object(node, piece);
        splice(place, old_object, piece, was_mixed ? 1 : 0);
        resize_up(node, new_object, old_object);
    }
    // The scissor step opens the node's part, before the object.
    if (had_scissor && node.has_scissor) {
        flat.steps[at.steps].scissor = node.scissor;
    } else if (had_scissor != node.has_scissor) {
        // Done after the object, because `place` was computed with the old scissor step in front
        // of it. The splice then shifts the object along.
        Piece piece;
        if (node.has_scissor)
            piece.steps.push_back({WalkStep::SCISSOR, node.scissor, 0});
        const Span before{had_scissor ? 1u : 0u, 0, 0};
        const Span after{node.has_scissor ? 1u : 0u, 0, 0};
        splice(at, before, piece, 0);
        resize_up(node, after, before);
    }
}

void LayoutCache::rebuild(Node& node, Span at)
{
    const Span old = node.span;
    // Read before the resolve may destroy nodes the flat layout still points into.
    const std::size_t mixed = mixed_in(at, old);
    resolve_subtree(node);
    Piece piece;
    lay_out(node, piece);
    splice(at, old, piece, mixed);
    // resolve_subtree has already set this node's own span, so only the ancestors are corrected.
    for (Node* up = node.parent; up != nullptr; up = up->parent) {
        up->span -= old;
        up->span += node.span;
    }
}

LayoutCache::Span LayoutCache::own_object_span(const Node& node) const
{
    if (!node.is_object)
        return Span{};
    // Relies on `frame_count` being the size of `node.frames`, which is what lay_out_object
    // appends.
    return Span{1, 1, node.record.frame_count};
}

// Start of the child at `index`; an index equal to the child count gives the end of the node's
// part. An object at the same index comes before the child. With a scissor, children of 2, 3 and 4
// steps and the object at index 1, the part has 11 steps: child 1 starts at 1 + 1 + 2 = 4, and
// child 2, counted from the end, at 11 - 4 = 7.
LayoutCache::Span LayoutCache::child_start(const Node& node, std::size_t index, Span at) const
{
    const std::size_t count = node.children.size();
    Span start = at;
    if (index <= count / 2) {
        start.steps += node.has_scissor ? 1 : 0;
        if (node.is_object && node.object_at <= index)
            start += own_object_span(node);
        for (std::size_t i = 0; i < index; ++i)
            start += node.children[i]->span;
        return start;
    }
    // Nearer the end: the whole part less what lies from the index on.
    start += node.span;
    for (std::size_t i = index; i < count; ++i)
        start -= node.children[i]->span;
    if (node.is_object && node.object_at > index)
        start -= own_object_span(node);
    return start;
}

LayoutCache::Span LayoutCache::object_start(const Node& node, Span at) const
{
    if (!node.is_object)
        return at;
    // The child start at `object_at` lies just behind the object, so the object's own size is
    // taken off again.
    Span start = child_start(node, node.object_at, at);
    start -= own_object_span(node);
    return start;
}

std::size_t LayoutCache::index_of(const Node& parent, const Node& child) const
{
    // From both ends: changes come mostly at either end of a folder.
    const std::size_t count = parent.children.size();
    // Five children are tried in the order 0, 4, 1, 3, 2; rounding up is what reaches the middle
    // one. The child must be present.
    for (std::size_t i = 0; i < (count + 1) / 2; ++i) {
        if (parent.children[i].get() == &child)
            return i;
        if (parent.children[count - 1 - i].get() == &child)
            return count - 1 - i;
    }
    UNREACHABLE();
}

// Finds where a new child belongs among the held nodes; false means it is no longer in this
// folder. Take folders A, B, "frames", C with A and B held: going back from C passes "frames",
// then finds B at 1, so the index is 2 and C goes behind the object.
bool LayoutCache::insertion_index(const Node& node, const com::Folder* child, std::size_t& index,
                                  bool& after_frames) const
{
    if (child->folder() != node.folder)
        return false;
    const com::Folder::Items& items = node.folder->items();
    // The child from both ends of its folder.
    auto forward = items.begin();
    auto backward = items.end();
    auto found = items.end();
    for (std::size_t i = 0; i < (items.size() + 1) / 2 && found == items.end(); ++i, ++forward) {
        --backward;
        if (*forward == child)
            found = forward;
        else if (*backward == child)
            found = backward;
    }
    if (found == items.end())
        return false;
    // Its place is after the nearest walked sibling before it that is already held.
    after_frames = false;
    const auto held_at = [&node](const com::ContextItem* sibling, std::size_t& at) {
        const std::size_t count = node.children.size();
        for (std::size_t i = 0; i < (count + 1) / 2; ++i) {
            for (const std::size_t k : {count - 1 - i, i}) {
                if (node.children[k]->folder == sibling) {
                    at = k;
                    return true;
                }
            }
        }
        return false;
    };
    // Siblings that are not held yet are skipped; they find their own place when their turn comes.
    for (auto it = found; it != items.begin();) {
        --it;
        const auto* sibling = dynamic_cast<const com::Folder*>(*it);
        if (sibling == nullptr || passed_over(*sibling))
            continue;
        if (sibling->name() == frames_name) {
            after_frames = true;
            continue;
        }
        std::size_t at = 0;
        if (held_at(sibling, at)) {
            // The walk stops at this sibling and may not have reached "frames", so the sibling's
            // position against `object_at` decides as well.
            index = at + 1;
            // Behind a sibling that itself comes after the object's "frames".
            after_frames = after_frames || (node.is_object && at >= node.object_at);
            return true;
        }
    }
    // No held sibling comes before it, so it becomes the first child; `after_frames` still tells
    // its side of the object.
    index = 0;
    return true;
}

// Brings the whole subtree up to date and recomputes its spans without touching the flat layout.
// Nodes that are not marked keep their resolved object and are only summed up again.
void LayoutCache::resolve_subtree(Node& node)
{
    INVARIANT(!node.gone && node.ref.get() == node.folder);
    if (node.stale || !node.gone_children.empty() || !node.inserted.empty())
        reconcile_children(node);
    if (node.stale || node.own_stale)
        resolve_own(node);
    node.stale = false;
    node.own_stale = false;
    node.queued_children.clear();
    Span span = own_object_span(node);
    span.steps += node.has_scissor ? 1 : 0;
    for (const auto& child : node.children) {
        // Cleared together with the parent's list: the caller lays the whole subtree out, so
        // nothing below remains to be visited.
        child->queued = false;
        resolve_subtree(*child);
        span += child->span;
    }
    node.span = span;
}

void LayoutCache::resolve_own(Node& node)
{
    // The resolve below registers its dependencies again, and without this they would pile up.
    release_dependencies(node);
    com::Folder* folder = node.folder;
    const ObjectSystem::ScissorFile* scissor =
        folder->files().empty() ? nullptr : ObjectSystem::get_scissor_file(folder);
    node.has_scissor = scissor != nullptr;
    node.scissor = scissor != nullptr ? scissor->ref() : com::ItemRef();
    // Emptied before draw_record fills it, and left empty for a folder that is no object.
    node.frames.clear();
    if (!node.is_object) {
        node.object = ObjectLayout();
        node.record = DrawRecord();
        return;
    }
    NodeDependencies dependencies(*this, node);
    node.object = resolve_object(folder, true, &dependencies);
    node.record = draw_record(folder, node.object, light_sets.number(node.object.get_lights()), node.frames);
}

// The walked children in the folder's order: those already held stay as they are, new ones are
// made, those gone are dropped.
void LayoutCache::reconcile_children(Node& node)
{
    std::vector<std::unique_ptr<Node>> old = std::move(node.children);
    node.children.clear();
    node.children.reserve(old.size() + 1);
    node.gone_children.clear();
    node.inserted.clear();
    node.queued_children.clear();
    std::unordered_map<const com::Folder*, std::unique_ptr<Node>> rest;
    std::size_t next = 0;
    bool in_order = true;
    // Hands over the held node of a folder, or null for a new one. While the order is unchanged it
    // just steps through the old list. With old A, B, C and new A, C, B, the mismatch at C moves B
    // and C into the map, and both are found there.
    const auto take = [&](const com::Folder* child) -> std::unique_ptr<Node> {
        while (in_order && next < old.size() && old[next]->gone)
            ++next;
        if (in_order && next < old.size() && old[next]->folder == child)
            return std::move(old[next++]);
        if (in_order) {
            // Out of order from here: the rest are looked up by folder.
            for (; next < old.size(); ++next)
                if (!old[next]->gone)
                    rest.emplace(old[next]->folder, std::move(old[next]));
            in_order = false;
        }
        const auto found = rest.find(child);
        if (found == rest.end())
            return nullptr;
        std::unique_ptr<Node> kept = std::move(found->second);
        rest.erase(found);
        return kept;
    };
    node.is_object = false;
    node.object_at = 0;
    for (com::Folder* child : node.folder->subfolders()) {
        if (passed_over(*child))
            continue;
        if (child->name() == frames_name) {
            node.is_object = true;
            // The number of walked children so far, so the object is laid out just before the next
            // one.
            node.object_at = node.children.size();
            continue;
        }
        std::unique_ptr<Node> kept = take(child);
        node.children.push_back(kept ? std::move(kept) : new_node(child, &node));
    }
    // What is left over was gone or no longer among the subfolders. It is destroyed on return, so
    // its watches must end here.
    for (const auto& dropped : old)
        if (dropped)
            release_subtree(*dropped);
    for (const auto& [folder_, dropped] : rest)
        release_subtree(*dropped);
}

// Writes the subtree in drawing order: scissor, then the children with the object at its place
// among them. child_start and update_queued_children count in this same order, so the three must
// agree.
void LayoutCache::lay_out(Node& node, Piece& out)
{
    if (node.has_scissor)
        out.steps.push_back({WalkStep::SCISSOR, node.scissor, 0});
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (node.is_object && i == node.object_at)
            lay_out_object(node, out);
        lay_out(*node.children[i], out);
    }
    // The loop ends before this index, so an object behind the last child, or without any
    // children, is added here.
    if (node.is_object && node.object_at == node.children.size())
        lay_out_object(node, out);
}

void LayoutCache::lay_out_object(const Node& node, Piece& out)
{
    // The object index, like `first_frame` below, counts from the start of the piece; splice()
    // adds the flat offsets.
    out.steps.push_back({WalkStep::OBJECT, {}, out.objects.size()});
    out.objects.push_back(&node.object);
    DrawRecord record = node.record;
    record.first_frame = static_cast<std::uint32_t>(out.frames.size());
    out.frames.insert(out.frames.end(), node.frames.begin(), node.frames.end());
    out.records.push_back(record);
}

// Follows the object pointers in the range, so the nodes owning them must still exist.
std::size_t LayoutCache::mixed_in(Span at, Span count) const
{
    const auto first = flat.objects.begin() + static_cast<std::ptrdiff_t>(at.objects);
    return static_cast<std::size_t>(
        std::count_if(first, first + static_cast<std::ptrdiff_t>(count.objects),
                      [](const ObjectLayout* object) { return !object->only_frame_links; }));
}

// Replaces one range in all four vectors and renumbers what refers to them. The spans are left to
// the caller, as is `mixed_cut`, because the objects cut may already be destroyed. Putting three
// objects in place of one at object 4 turns new indices 0, 1, 2 into 4, 5, 6, and a later index 5
// becomes 7.
void LayoutCache::splice(Span at, Span count, const Piece& piece, std::size_t mixed_cut)
{
    mixed_frames -= mixed_cut;
    for (const ObjectLayout* object : piece.objects)
        mixed_frames += object->only_frame_links ? 0 : 1;
    // Unsigned shifts: adding the wrapped difference moves indices down as well as up.
    const std::size_t object_shift = piece.objects.size() - count.objects;
    const auto frame_shift = static_cast<std::uint32_t>(piece.frames.size() - count.frames);
    replace_range(flat.steps, at.steps, count.steps, piece.steps);
    replace_range(flat.objects, at.objects, count.objects, piece.objects);
    replace_range(flat.records, at.objects, count.objects, piece.records);
    replace_range(flat.frames, at.frames, count.frames, piece.frames);
    const std::size_t steps_end = at.steps + piece.steps.size();
    for (std::size_t i = at.steps; i < steps_end; ++i)
        if (flat.steps[i].kind == WalkStep::OBJECT)
            flat.steps[i].object += at.objects;
    // Steps before the splice refer only to objects before it, so they keep their indices.
    if (object_shift != 0)
        for (std::size_t i = steps_end; i < flat.steps.size(); ++i)
            if (flat.steps[i].kind == WalkStep::OBJECT)
                flat.steps[i].object += object_shift;
    const std::size_t records_end = at.objects + piece.records.size();
    for (std::size_t i = at.objects; i < records_end; ++i)
        flat.records[i].first_frame += static_cast<std::uint32_t>(at.frames);
    // Records hold absolute frame positions, so those behind the piece move by the change in frame
    // count.
    if (frame_shift != 0)
        for (std::size_t i = records_end; i < flat.records.size(); ++i)
            flat.records[i].first_frame += frame_shift;
}

void LayoutCache::resize_up(Node& node, Span added, Span removed)
{
    // The node and its ancestors all include the changed range; missing one would misplace
    // everything counted from it.
    for (Node* at = &node; at != nullptr; at = at->parent) {
        at->span -= removed;
        at->span += added;
    }
}

} // namespace gfx::detail
