#include "gfx/detail/layout_cache.hpp"

#include <string>
#include <utility>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/object_system.hpp"
#include "utils/assumptions.hpp"

namespace gfx::detail {

namespace {

const std::string frames_name = "frames";

} // namespace

// One folder of the walk: what it draws itself (a scissor, an object) and its walked children.
struct LayoutCache::Node {
    com::Folder* folder = nullptr;
    com::ItemRef ref;
    std::vector<std::unique_ptr<Node>> children;
    bool has_scissor = false;
    com::ItemRef scissor;
    bool is_object = false;
    // How many walked children come before the object's step (the place of its "frames").
    std::size_t object_at = 0;
    ObjectLayout object;
    // Its `first_frame` counts in `frames`; laying out moves it.
    DrawRecord record;
    std::vector<com::Frame*> frames;
    // What the object's layout was resolved from, its own folder apart.
    std::vector<com::WatchHandle> dependencies;
    com::WatchHandle own;
    bool stale = true;
    // Its folder left; the parent drops it at the next update.
    bool gone = false;
};

class LayoutCache::NodeDependencies final : public LayoutDependencies {
public:
    NodeDependencies(LayoutCache& cache_, Node& node_) : cache(cache_), node(node_) {}
    void depend_on_folder(com::Folder* folder) override
    {
        if (folder != node.folder)
            cache.watch(node, folder, false);
    }
    void depend_on_link(com::Link* link) override { cache.watch(node, link, false); }

private:
    LayoutCache& cache;
    Node& node;
};

LayoutCache::LayoutCache(com::Folder* collection_) : collection(collection_->ref()) {}

LayoutCache::~LayoutCache() { leave_all(); }

bool LayoutCache::holds(const com::Folder* folder) const noexcept
{
    return folder != nullptr && collection.get() == folder;
}

void LayoutCache::watch(Node& node, com::ContextItem* item, bool own)
{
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

void LayoutCache::stale(Node& node)
{
    release_dependencies(node);
    node.stale = true;
    any_stale = true;
    ++changes;
}

void LayoutCache::gone(Node& node)
{
    // What lies below has left already when the folder is being erased, not when it is moved.
    release_subtree(node);
    node.gone = true;
    any_stale = true;
    ++changes;
}

void LayoutCache::leave_all()
{
    if (root)
        gone(*root);
}

void LayoutCache::on_watched(const com::WatchEvent& event, std::uintptr_t tag)
{
    Node& node = *reinterpret_cast<Node*>(tag);
    if (event.kind != com::WatchEvent::LEAVING || event.watched != node.folder) {
        stale(node);
        return;
    }
    gone(node);
    // The collection itself goes: the cache no longer holds it.
    if (&node == root.get())
        collection.reset();
}

std::unique_ptr<LayoutCache::Node> LayoutCache::new_node(com::Folder* folder)
{
    auto node = std::make_unique<Node>();
    node->folder = folder;
    node->ref = folder->ref();
    watch(*node, folder, true);
    return node;
}

const CollectionLayout& LayoutCache::layout()
{
    if (walks > 0)
        return flat;
    auto* folder = static_cast<com::Folder*>(collection.get());
    if (!root || root->gone) {
        if (root)
            release_subtree(*root);
        root.reset();
        if (folder != nullptr)
            root = new_node(folder);
        any_stale = true;
    }
    if (!any_stale)
        return flat;
    if (root)
        refresh(*root);
    flat.steps.clear();
    flat.objects.clear();
    flat.records.clear();
    flat.frames.clear();
    flat.only_frame_links = true;
    if (root)
        lay_out(*root);
    flat.generation = changes;
    flat.changes = &changes;
    any_stale = false;
    return flat;
}

void LayoutCache::refresh(Node& node)
{
    if (node.stale) {
        INVARIANT(!node.gone && node.ref.get() == node.folder);
        reconcile_children(node, node.folder);
        resolve_own(node, node.folder);
        node.stale = false;
    }
    for (const auto& child : node.children)
        refresh(*child);
}

void LayoutCache::resolve_own(Node& node, com::Folder* folder)
{
    release_dependencies(node);
    const ObjectSystem::ScissorFile* scissor =
        folder->files().empty() ? nullptr : ObjectSystem::get_scissor_file(folder);
    node.has_scissor = scissor != nullptr;
    node.scissor = scissor != nullptr ? scissor->ref() : com::ItemRef();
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
// resolved, those gone are dropped.
void LayoutCache::reconcile_children(Node& node, com::Folder* folder)
{
    std::vector<std::unique_ptr<Node>> old = std::move(node.children);
    node.children.clear();
    node.children.reserve(old.size() + 1);
    std::unordered_map<const com::Folder*, std::unique_ptr<Node>> rest;
    std::size_t next = 0;
    bool in_order = true;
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
    for (com::Folder* child : folder->subfolders()) {
        if (passed_over(*child))
            continue;
        if (child->name() == frames_name) {
            node.is_object = true;
            node.object_at = node.children.size();
            continue;
        }
        std::unique_ptr<Node> kept = take(child);
        node.children.push_back(kept ? std::move(kept) : new_node(child));
    }
    for (const auto& dropped : old)
        if (dropped)
            release_subtree(*dropped);
    for (const auto& [folder_, dropped] : rest)
        release_subtree(*dropped);
}

void LayoutCache::lay_out(const Node& node)
{
    if (node.has_scissor)
        flat.steps.push_back({WalkStep::SCISSOR, node.scissor, 0});
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        if (node.is_object && i == node.object_at)
            lay_out_object(node);
        lay_out(*node.children[i]);
    }
    if (node.is_object && node.object_at == node.children.size())
        lay_out_object(node);
}

void LayoutCache::lay_out_object(const Node& node)
{
    flat.steps.push_back({WalkStep::OBJECT, {}, flat.objects.size()});
    flat.objects.push_back(&node.object);
    DrawRecord record = node.record;
    record.first_frame = static_cast<std::uint32_t>(flat.frames.size());
    flat.frames.insert(flat.frames.end(), node.frames.begin(), node.frames.end());
    flat.records.push_back(record);
    flat.only_frame_links = flat.only_frame_links && node.object.only_frame_links;
}

} // namespace gfx::detail
