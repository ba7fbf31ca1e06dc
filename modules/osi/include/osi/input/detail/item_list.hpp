#pragma once

// An ordered list of items that it refers to without owning them. An entry counts only while
// its item lives and stays in the folder it was in when listed; other entries are skipped and
// later dropped, so a listed item that was erased or moved away is never called.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "com/context_item.hpp"
#include "com/item_ref.hpp"

namespace com {
class Folder;
}

namespace osi::detail {

template <typename T>
class ItemList {
public:
    // `node` is the item as the tree knows it (T itself for items, the object for interfaces).
    void add(T* item, const com::ContextItem* node)
    {
        prune();
        entries_.push_back(Entry{node->ref(), item, node, node->folder()});
    }
    void add(T* item) { add(item, item); }

    bool contains(const T* item) const
    {
        for (const Entry& entry : entries_)
            if (entry.item == item && live(entry))
                return true;
        return false;
    }

    // Calls f with every live item in list order; f may change the list or destroy items.
    bool empty() const noexcept { return entries_.empty(); }

    template <typename F>
    void for_each(F&& f)
    {
        if (entries_.empty())
            return;
        ++depth_;
        struct Leave {
            ItemList& list;
            ~Leave()
            {
                if (--list.depth_ == 0 && list.stale_)
                    list.prune();
            }
        } leave{*this};
        const std::size_t count = entries_.size();
        for (std::size_t i = 0; i < count && i < entries_.size(); ++i) {
            if (!live(entries_[i])) {
                stale_ = true;
                continue;
            }
            T* item = entries_[i].item;
            f(item);
        }
    }

    // The first live item for which the predicate holds, or null.
    template <typename P>
    T* find_if(P&& predicate) const
    {
        for (const Entry& entry : entries_)
            if (live(entry) && predicate(entry.item))
                return entry.item;
        return nullptr;
    }

    std::vector<T*> items() const
    {
        std::vector<T*> out;
        for (const Entry& entry : entries_)
            if (live(entry))
                out.push_back(entry.item);
        return out;
    }

private:
    struct Entry {
        com::ItemRef ref;
        T* item;
        const com::ContextItem* node;
        const com::Folder* home;
    };

    static bool live(const Entry& entry) { return entry.ref.get() && entry.node->folder() == entry.home; }

    // Drops the entries that no longer count, unless a walk is under way.
    void prune()
    {
        if (depth_ != 0)
            return;
        std::erase_if(entries_, [](const Entry& entry) { return !live(entry); });
        stale_ = false;
    }

    std::vector<Entry> entries_;
    int depth_ = 0;
    bool stale_ = false;
};

// A single such reference (an action's active binding, a control's default processor).
template <typename T>
class ItemHandle {
public:
    ItemHandle() = default;
    explicit ItemHandle(T* item) { reset(item); }
    void reset(T* item = nullptr)
    {
        item_ = item;
        ref_ = item ? item->ref() : com::ItemRef{};
        home_ = item ? item->folder() : nullptr;
    }
    T* get() const { return item_ && ref_.get() && item_->folder() == home_ ? item_ : nullptr; }

private:
    T* item_ = nullptr;
    com::ItemRef ref_;
    const com::Folder* home_ = nullptr;
};

} // namespace osi::detail
