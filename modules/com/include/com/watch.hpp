#pragma once

// Watches: the cheap way to hear of a folder's insertions and erasures, a link's re-targets, a
// file's content changes and an item leaving its folder. A watch is a node in the watched item's
// own list, taken from a shared pool of free nodes: making and dropping one is constant time and
// allocates only when the pool grows. One watch hears every kind of change of its item; the
// watcher is told with the tag it gave, so that it needs no lookup of its own.
//
// As with the other subscriptions, a watch dropped while its item is telling is not told
// afterwards, one made meanwhile is told from the next change on, and an item must lose its
// watches before it is destroyed.

#include <cstdint>

namespace com {

class ContextItem;

struct WatchEvent {
    enum Kind : std::uint8_t {
        // A child entered the watched folder (`item`).
        INSERTED,
        // A child is leaving the watched folder (`item`), still in it.
        ERASING,
        // The watched item itself is leaving its folder (`item`), still in it.
        LEAVING,
        TARGET_CHANGED,
        CONTENT_CHANGED,
    };
    Kind kind;
    ContextItem* watched;
    ContextItem* item;
};

class Watcher {
public:
    virtual void on_watched(const WatchEvent& event, std::uintptr_t tag) = 0;

protected:
    ~Watcher() = default;
};

namespace detail {
struct WatchNode;
} // namespace detail

// Names one watch; a handle whose watch was dropped (by it or by the item's cleanup) is empty.
class WatchHandle {
public:
    WatchHandle() = default;
    bool active() const noexcept;

private:
    friend WatchHandle watch(ContextItem& item, Watcher& watcher, std::uintptr_t tag);
    friend void unwatch(WatchHandle& handle) noexcept;
    detail::WatchNode* node = nullptr;
    std::uint32_t generation = 0;
};

WatchHandle watch(ContextItem& item, Watcher& watcher, std::uintptr_t tag);
// Drops the watch; an empty handle is left alone. The handle is empty afterwards.
void unwatch(WatchHandle& handle) noexcept;

namespace detail {

// Tells the item's watches (over a snapshot) of the event.
void tell_watches(ContextItem& item, const WatchEvent& event);
// Whether any watch is left on the item.
bool watched(const ContextItem& item) noexcept;
// Drops every watch of the item, silently (for destructors and discarded items).
void drop_watches(ContextItem& item) noexcept;

} // namespace detail

} // namespace com
