#pragma once

// Keeps items in the tree while code that cannot survive their destruction runs on them (an
// interpreter's loop, a runner's step, a world's step, a round of the network systems): erasing,
// clearing or taking out a pinned item, or a folder above it, is refused with a context_error
// ("Item '…' is in use and cannot leave the tree now") before anything changes. A folder pinned
// with its contents keeps the folders it holds as well, with all that is in them, for loops that
// walk them (a world's bodies); its own files stay free to go (the world's renewed records).
// Pins end with their scope, so the same erase is accepted once the loop lets go. Pins belong to
// the thread that made them, the one that owns the tree.

#include <cstddef>
#include <initializer_list>
#include <span>

namespace com {

class ContextItem;
class Folder;

class TreePin {
public:
    // Each item given and the folders above it; null items are skipped.
    explicit TreePin(const ContextItem& item);
    explicit TreePin(std::initializer_list<const ContextItem*> items);
    explicit TreePin(std::span<const ContextItem* const> items);
    // The folder, the folders above it and its sub-folders with all they hold (nothing when null).
    struct WithContents {};
    static constexpr WithContents with_contents{};
    TreePin(const Folder* folder, WithContents);
    ~TreePin();
    TreePin(const TreePin&) = delete;
    TreePin& operator=(const TreePin&) = delete;

    // Throws when `top` is pinned, holds a pinned item or lies in a folder pinned with its
    // contents (`strictly_below`: only what `top` holds is leaving).
    static void check_removable(const ContextItem& top, bool strictly_below = false);

private:
    void add(const ContextItem* item, bool contents);

    std::size_t count_ = 0;
};

} // namespace com
