#pragma once

// A weak reference to a context item: it reads null once the item is destroyed. A reference
// may also hold a detached item that nobody else owns (an item handed out to a script): the
// last such reference destroys the item unless it has been placed in a folder by then.

#include <memory>

namespace com {

class ContextItem;

// Destroys a detached item cleanly (defined with the folders).
void discard_detached(ContextItem* item) noexcept;

namespace detail {

struct ItemKeeper;

// Shared between an item and every reference to it; the item clears `item` when it dies.
struct ItemAnchor {
    ContextItem* item = nullptr;
    // Set while holding references own the detached item; placing it in a folder clears it.
    bool held = false;
    // The keeper shared by the holding references, so that all of them share one.
    std::weak_ptr<ItemKeeper> keeper;
};

// Shared by the references that own a detached item.
struct ItemKeeper {
    explicit ItemKeeper(std::shared_ptr<ItemAnchor> anchor_) : anchor(std::move(anchor_)) {}
    ItemKeeper(const ItemKeeper&) = delete;
    ItemKeeper& operator=(const ItemKeeper&) = delete;
    ~ItemKeeper();

    std::shared_ptr<ItemAnchor> anchor;
};

} // namespace detail

class ItemRef {
public:
    ItemRef() = default;
    explicit ItemRef(std::shared_ptr<detail::ItemAnchor> anchor) : anchor_(std::move(anchor)) {}

    // A reference that owns `item`, which must be detached; ContextItem::ref makes plain ones.
    static ItemRef holding(ContextItem* item);

    // The item, or null when there is none or it has been destroyed.
    ContextItem* get() const noexcept { return anchor_ ? anchor_->item : nullptr; }
    ContextItem* operator->() const noexcept { return get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    bool expired() const noexcept { return get() == nullptr; }
    void reset() noexcept
    {
        keeper_.reset();
        anchor_.reset();
    }

    // Two references are equal when they name the same live item (or both name none).
    friend bool operator==(const ItemRef& a, const ItemRef& b) noexcept { return a.get() == b.get(); }

private:
    std::shared_ptr<detail::ItemAnchor> anchor_;
    std::shared_ptr<detail::ItemKeeper> keeper_;
};

} // namespace com
