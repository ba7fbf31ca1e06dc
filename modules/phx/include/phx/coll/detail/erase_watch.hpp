#pragma once

// Per-collider bookkeeping for tables keyed by collider addresses: the owner subscribes to the
// erase of every collider it keeps an entry for, so that an entry never outlives its collider
// (a new collider at a recycled address must not inherit it).

#include <cstddef>
#include <unordered_map>

#include "com/context_item.hpp"
#include "com/item_ref.hpp"

namespace phx::coll::detail {

class EraseWatch {
public:
    explicit EraseWatch(com::ContextItem* owner) : owner_(owner) {}
    EraseWatch(const EraseWatch&) = delete;
    EraseWatch& operator=(const EraseWatch&) = delete;
    ~EraseWatch() { release(); }

    // One more entry names the item; the first one subscribes.
    void add(com::ContextItem* item)
    {
        auto [it, inserted] = watched_.try_emplace(item, Watched{item->ref(), 0});
        if (inserted)
            item->register_on_erase(owner_);
        ++it->second.count;
    }

    // One entry less; the last one unsubscribes.
    void remove(com::ContextItem* item)
    {
        auto it = watched_.find(item);
        if (it == watched_.end())
            return;
        if (--it->second.count == 0) {
            if (com::ContextItem* alive = it->second.ref.get())
                alive->unregister_on_erase(owner_);
            watched_.erase(it);
        }
    }

    // The item is being erased: it drops our subscription itself when it goes.
    void forget(com::ContextItem* item)
    {
        auto it = watched_.find(item);
        if (it == watched_.end())
            return;
        if (com::ContextItem* alive = it->second.ref.get())
            alive->unregister_on_erase(owner_);
        watched_.erase(it);
    }

    bool watches(const com::ContextItem* item) const { return watched_.count(const_cast<com::ContextItem*>(item)) > 0; }
    std::size_t size() const { return watched_.size(); }

    // Unsubscribes from every item still alive.
    void release()
    {
        for (auto& [item, watched] : watched_)
            if (com::ContextItem* alive = watched.ref.get())
                alive->unregister_on_erase(owner_);
        watched_.clear();
    }

private:
    struct Watched {
        com::ItemRef ref;
        std::size_t count;
    };
    com::ContextItem* owner_;
    std::unordered_map<com::ContextItem*, Watched> watched_;
};

} // namespace phx::coll::detail
