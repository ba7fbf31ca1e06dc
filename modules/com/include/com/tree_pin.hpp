#pragma once

// Keeps an item in the tree while code that cannot survive its destruction runs on it (an
// interpreter's loop, say): erasing or taking out the item, or a folder above it, is refused
// with a context_error before anything changes. Pins belong to the thread that made them, the
// one that owns the tree.

namespace com {

class ContextItem;

class TreePin {
public:
    explicit TreePin(const ContextItem& item);
    ~TreePin();
    TreePin(const TreePin&) = delete;
    TreePin& operator=(const TreePin&) = delete;

    // Throws when `top` is pinned or holds a pinned item (`strictly_below`: only the latter).
    static void check_removable(const ContextItem& top, bool strictly_below = false);

private:
    const ContextItem* item_;
};

} // namespace com
