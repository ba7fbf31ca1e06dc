// Copying subtrees: every copy is placed first, then each is initialised and announced in
// pre-order.

#include <vector>

#include "com/folder.hpp"
#include "com/item_ref.hpp"
#include "utils/assumptions.hpp"

namespace com {

// ---------------------------------------------------------------------------------------------
// Folder: copying

ContextItem* Folder::clone() { return new Folder(name()); }

ContextItem* Folder::copy_top(ContextItem* item, const Placement& placement, const std::string* sibling,
                              const std::string& new_name)
{
    ASSUMPTION(item != nullptr);
    ASSUMPTION(!new_name.empty());
    ASSUMPTION(!contains(new_name));
    if (sibling)
        ASSUMPTION(contains(*sibling));
    // A folder copied into itself or below itself would copy its own copies without end.
    ASSUMPTION(!would_hold_itself(item));

    Sources sources;
    Sources clones;
    ContextItem* result = nullptr;
    try {
        result = copy_subtree(item, placement, new_name, sources, clones);
    } catch (...) {
        // Undo the silent first pass: nothing was initialised or announced yet.
        if (!clones.empty() && clones.front()) {
            ContextItem* top = clones.front();
            auto it = index_.find(top->name());
            if (top->folder_ == this && it != index_.end() && *it->second == top) {
                unlist(it->second);
                delete_cache(top);
                top->folder_ = nullptr;
            }
            if (!top->folder_)
                discard_detached(top);
        }
        throw;
    }
    notify_clone_integration(sources, clones);
    return result;
}

ContextItem* Folder::copy_subtree(ContextItem* item, const Placement& placement, const std::string& new_name,
                                  Sources& sources, Sources& clones)
{
    ContextItem* top = copy_one(item, placement, new_name, sources, clones);
    // Pre-order with a stack of our own, so that no depth of tree can overflow the call stack:
    // children go on in reverse, so the first child's subtree is copied before the second.
    struct Pending {
        ContextItem* source;
        Folder* target;
    };
    std::vector<Pending> pending;
    const auto push_children = [&pending](ContextItem* source, ContextItem* made) {
        auto* source_folder = dynamic_cast<Folder*>(source);
        auto* made_folder = dynamic_cast<Folder*>(made);
        // A folder kind whose copy is no folder is copied without its children.
        if (!source_folder || !made_folder)
            return;
        for (auto child = source_folder->items_.rbegin(); child != source_folder->items_.rend(); ++child)
            pending.push_back({*child, made_folder});
    };
    push_children(item, top);
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        ContextItem* made =
            next.target->copy_one(next.source, next.target->placement_back(), next.source->name(), sources, clones);
        push_children(next.source, made);
    }
    return top;
}

ContextItem* Folder::copy_one(ContextItem* item, const Placement& placement, const std::string& new_name,
                              Sources& sources, Sources& clones)
{
    // Room first, so that no push below can throw once the clone exists.
    if (sources.size() == sources.capacity())
        sources.reserve(2 * sources.size() + 16);
    if (clones.size() == clones.capacity())
        clones.reserve(2 * clones.size() + 16);
    ContextItem* copy_item = item->clone();
    sources.push_back(item);
    clones.push_back(copy_item);
    if (!copy_item)
        return nullptr;
    // A refused copy is dropped from the lists, so that the undo never meets it.
    const bool detached = copy_item->folder_ == nullptr;
    const bool free_name = !contains(new_name);
    if (!detached || !free_name) {
        clones.back() = nullptr;
        if (detached)
            discard_detached(copy_item);
    }
    ASSUMPTION(detached);
    ASSUMPTION(free_name);
    copy_item->name_ = new_name;
    try {
        placement(copy_item);
    } catch (...) {
        clones.back() = nullptr;
        discard_detached(copy_item);
        throw;
    }
    delete_cache(copy_item);
    copy_item->folder_ = this;
    return copy_item;
}

void Folder::notify_clone_integration(const Sources& sources, const Sources& clones)
{
    ASSUMPTION(sources.size() == clones.size());
    // A copy erased by a subscriber meanwhile is skipped instead of touched.
    std::vector<ItemRef> refs;
    refs.reserve(clones.size());
    for (ContextItem* clone : clones)
        refs.push_back(clone ? clone->ref() : ItemRef());
    for (std::size_t i = 0; i < clones.size(); ++i) {
        ContextItem* clone = refs[i].get();
        if (!clone)
            continue;
        clone->initialize_clone();
        if (!refs[i].get())
            continue;
        // Each copy is announced to the folder it was placed in.
        if (Folder* holder = clone->folder_)
            holder->call_handler(clone, true);
        if (refs[i].get())
            clone->on_clone_integrated(sources[i]);
    }
}

ContextItem* Folder::copy_front(ContextItem* item, const std::string& new_name)
{
    return copy_top(item, placement_front(), nullptr, new_name);
}
ContextItem* Folder::copy_back(ContextItem* item, const std::string& new_name)
{
    return copy_top(item, placement_back(), nullptr, new_name);
}
ContextItem* Folder::copy_before(ContextItem* item, const std::string& sibling, const std::string& new_name)
{
    return copy_top(item, placement_before(sibling), &sibling, new_name);
}
ContextItem* Folder::copy_after(const std::string& sibling, ContextItem* item, const std::string& new_name)
{
    return copy_top(item, placement_after(sibling), &sibling, new_name);
}

} // namespace com
