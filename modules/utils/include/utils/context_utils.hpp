#pragma once

// Walks over context subtrees, relative paths between items, a printed tree, and paths as
// "/"-separated text.

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "com/context_item.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "utils/assumptions.hpp"

// Used over (ContextItem, Folder, Link) and over their const forms.
template <typename Item, typename FolderType, typename LinkType>
struct ContextUtilsForeach {
    // Returns true to stop the walk.
    using Callback = std::function<bool(Item*)>;

    // Breadth-first hands out the start, its children in order, then level by level;
    // depth-first a pre-order. Every item is handed out at most once, so following links
    // cannot loop.
    static void traverse(Item* start, const Callback& callback, bool follow_links, bool depth_first)
    {
        ASSUMPTION(start != nullptr);
        std::deque<Item*> queue{start};
        std::unordered_set<Item*> visited;
        while (!queue.empty()) {
            Item* item = nullptr;
            if (depth_first) {
                item = queue.back();
                queue.pop_back();
            } else {
                item = queue.front();
                queue.pop_front();
            }
            // An item queued twice before it was taken is handed out once.
            if (!visited.insert(item).second)
                continue;
            if (callback(item))
                return;
            if (auto* folder = dynamic_cast<FolderType*>(item)) {
                const auto& items = folder->items();
                if (depth_first) {
                    for (auto it = items.rbegin(); it != items.rend(); ++it)
                        if (!visited.contains(*it))
                            queue.push_back(*it);
                } else {
                    for (Item* child : items)
                        if (!visited.contains(child))
                            queue.push_back(child);
                }
            }
            if (follow_links) {
                if (auto* link = dynamic_cast<LinkType*>(item)) {
                    Item* target = link->target();
                    if (target && !visited.contains(target))
                        queue.push_back(target);
                }
            }
        }
    }

    static void traverse_breadth_first(Item* start, const Callback& callback, bool follow_links)
    {
        traverse(start, callback, follow_links, false);
    }

    static void traverse_depth_first(Item* start, const Callback& callback, bool follow_links)
    {
        traverse(start, callback, follow_links, true);
    }
};

using ContextForeach = ContextUtilsForeach<com::ContextItem, com::Folder, com::Link>;
using ConstContextForeach = ContextUtilsForeach<const com::ContextItem, const com::Folder, const com::Link>;

// The names that lead from the folder holding `source` to `target`: ".", one ".." per level
// up to the deepest folder both share, then the names down to the target.
std::vector<std::string> find_relative_path(const com::ContextItem* source, const com::ContextItem* target);

// Writes the subtree as an indented tree; max_depth -1 for no limit.
void print_tree(const com::ContextItem* start, std::ostream& out, int max_depth = -1, bool show_link_targets = false);

namespace utils {

// ("/", "osi", "window") gives "/osi/window"; (a, b) gives "a/b".
std::string join_path(const std::vector<std::string>& names);
// Splits at "/" and drops empty segments: "/osi//window/" gives (osi, window).
std::vector<std::string> split_path(const std::string& text);

} // namespace utils
