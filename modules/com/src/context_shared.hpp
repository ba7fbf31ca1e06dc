#pragma once

// Helpers that the parts of the context tree share: subscriber snapshots and handler sets.

#include <cstddef>
#include <exception>
#include <memory>
#include <unordered_set>
#include <vector>

#include "com/context_item.hpp"
#include "com/item_ref.hpp"

namespace com::detail {

// Destructors check only when no exception is in flight: throwing while unwinding terminates.
inline bool unwinding() noexcept { return std::uncaught_exceptions() > 0; }

inline std::vector<ContextItem*> snapshot(const std::unordered_set<ContextItem*>* set)
{
    if (!set)
        return {};
    return std::vector<ContextItem*>(set->begin(), set->end());
}

inline std::vector<ContextItem*> snapshot(const ContextItem::HandlerMap* map, int kind)
{
    if (!map)
        return {};
    auto it = map->find(kind);
    return it == map->end() ? std::vector<ContextItem*>{} : snapshot(&it->second);
}

// The helpers below report what they found; the checks stand in the operations themselves, so
// that a failure names the operation that was misused.

// Adds the handler; false (and no empty set or map left behind) when it was already there.
inline bool add_handler(std::unique_ptr<ContextItem::HandlerMap>& map, int kind, ContextItem* handler)
{
    if (!map)
        map = std::make_unique<ContextItem::HandlerMap>();
    auto& set = (*map)[kind];
    if (set.insert(handler).second)
        return true;
    if (set.empty())
        map->erase(kind);
    if (map->empty())
        map.reset();
    return false;
}

// Removes the handler from an existing map; false when the kind or the handler is missing.
inline bool remove_handler(std::unique_ptr<ContextItem::HandlerMap>& map, int kind, ContextItem* handler)
{
    auto it = map->find(kind);
    if (it == map->end() || it->second.erase(handler) == 0)
        return false;
    if (it->second.empty())
        map->erase(it);
    if (map->empty())
        map.reset();
    return true;
}

inline bool add_to_set(std::unique_ptr<std::unordered_set<ContextItem*>>& set, ContextItem* handler)
{
    if (!set)
        set = std::make_unique<std::unordered_set<ContextItem*>>();
    const bool added = set->insert(handler).second;
    if (set->empty())
        set.reset();
    return added;
}

// Removes the handler from an existing set, freeing the set when it empties.
inline bool remove_from_set(std::unique_ptr<std::unordered_set<ContextItem*>>& set, ContextItem* handler)
{
    if (set->erase(handler) == 0)
        return false;
    if (set->empty())
        set.reset();
    return true;
}

// Counts subscribers made through the reflected surface that were destroyed while still
// subscribed (ContextItem's destructor takes them out of the sets). A notification pass that
// sees it change re-checks the rest of its snapshot, so that it never calls into such a one.
inline std::size_t& departures() noexcept
{
    static std::size_t count = 0;
    return count;
}

inline bool holds(const std::unordered_set<ContextItem*>* set, ContextItem* handler)
{
    return set && set->contains(handler);
}

inline bool holds(const ContextItem::HandlerMap* map, int kind, ContextItem* handler)
{
    if (!map)
        return false;
    auto it = map->find(kind);
    return it != map->end() && it->second.contains(handler);
}

// Calls `call` on every handler of the snapshot, skipping, once a subscriber has departed
// during the pass, those that `live` no longer reports subscribed. A handler may destroy the
// item that notifies (`source`): the pass ends there, before `live` reads its sets.
template <typename Live, typename Call>
void notify_each(const ContextItem& source, const std::vector<ContextItem*>& handlers, const Live& live,
                 const Call& call)
{
    if (handlers.empty())
        return;
    // A lone handler has no one after it to protect: no reference to take.
    if (handlers.size() == 1) {
        call(handlers.front());
        return;
    }
    const ItemRef alive = source.ref();
    const std::size_t departed = departures();
    for (ContextItem* handler : handlers) {
        if (!alive)
            return;
        if (departures() != departed && !live(handler))
            continue;
        call(handler);
    }
}

} // namespace com::detail
