#include "com/watch.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "com/context_item.hpp"

namespace com {

namespace detail {

struct WatchNode {
    WatchNode* previous = nullptr;
    WatchNode* next = nullptr;
    ContextItem* item = nullptr;
    Watcher* watcher = nullptr;
    std::uintptr_t tag = 0;
    // Grows each time the node goes back to the pool: a handle or a snapshot of an older use
    // sees that it is no longer theirs.
    std::uint32_t generation = 0;
    bool live = false;
};

struct WatchAccess {
    static WatchNode*& first(ContextItem& item) noexcept { return item.watches_; }
    static WatchNode* first(const ContextItem& item) noexcept { return item.watches_; }
};

} // namespace detail

namespace {

using detail::WatchAccess;
using detail::WatchNode;

// Free nodes in blocks that are never handed back: a snapshot may still read a node that was
// dropped meanwhile, and handles compare generations of nodes that went back to the pool.
// Trees of different threads share it, hence the lock.
class WatchPool {
public:
    WatchNode* take()
    {
        const std::lock_guard lock(mutex);
        if (free == nullptr)
            grow();
        WatchNode* node = free;
        free = node->next;
        node->next = nullptr;
        return node;
    }

    void give(WatchNode* node) noexcept
    {
        const std::lock_guard lock(mutex);
        node->live = false;
        ++node->generation;
        node->item = nullptr;
        node->watcher = nullptr;
        node->previous = nullptr;
        node->next = free;
        free = node;
    }

private:
    static constexpr std::size_t block_size = 256;

    void grow()
    {
        auto& block = blocks.emplace_back(std::make_unique<WatchNode[]>(block_size));
        for (std::size_t i = block_size; i-- > 0;) {
            block[i].next = free;
            free = &block[i];
        }
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<WatchNode[]>> blocks;
    WatchNode* free = nullptr;
};

// Never destroyed: items of static lifetime may drop their watches after the pool's turn.
WatchPool& pool()
{
    static WatchPool* const instance = new WatchPool;
    return *instance;
}

void unlink(WatchNode* node) noexcept
{
    WatchNode*& first = WatchAccess::first(*node->item);
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        first = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
}

} // namespace

bool WatchHandle::active() const noexcept { return node != nullptr && node->generation == generation && node->live; }

WatchHandle watch(ContextItem& item, Watcher& watcher, std::uintptr_t tag)
{
    WatchNode* node = pool().take();
    node->item = &item;
    node->watcher = &watcher;
    node->tag = tag;
    node->live = true;
    WatchNode*& first = WatchAccess::first(item);
    node->next = first;
    if (first != nullptr)
        first->previous = node;
    first = node;
    WatchHandle handle;
    handle.node = node;
    handle.generation = node->generation;
    return handle;
}

void unwatch(WatchHandle& handle) noexcept
{
    if (handle.active()) {
        unlink(handle.node);
        pool().give(handle.node);
    }
    handle = WatchHandle();
}

namespace detail {

void tell_watches(ContextItem& item, const WatchEvent& event)
{
    struct Entry {
        WatchNode* node;
        std::uint32_t generation;
    };
    // Most items have a watch or two: those are copied without allocating.
    std::array<Entry, 8> near{};
    std::vector<Entry> far;
    std::size_t count = 0;
    for (WatchNode* node = WatchAccess::first(item); node != nullptr; node = node->next) {
        if (count < near.size())
            near[count] = {node, node->generation};
        else
            far.push_back({node, node->generation});
        ++count;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Entry& entry = i < near.size() ? near[i] : far[i - near.size()];
        // Dropped (or dropped and taken again) meanwhile: not this watch any more.
        if (!entry.node->live || entry.node->generation != entry.generation)
            continue;
        entry.node->watcher->on_watched(event, entry.node->tag);
    }
}

bool watched(const ContextItem& item) noexcept { return WatchAccess::first(item) != nullptr; }

void drop_watches(ContextItem& item) noexcept
{
    WatchNode*& first = WatchAccess::first(item);
    while (first != nullptr) {
        WatchNode* node = first;
        first = node->next;
        pool().give(node);
    }
}

} // namespace detail

} // namespace com
