#include "com/tree_pin.hpp"

#include <algorithm>
#include <vector>

#include "com/context_error.hpp"
#include "com/folder.hpp"

namespace com {

namespace {

// Few at a time (one per running interpreter), so a list beats any index.
std::vector<const ContextItem*>& pins()
{
    thread_local std::vector<const ContextItem*> list;
    return list;
}

} // namespace

TreePin::TreePin(const ContextItem& item) : item_(&item) { pins().push_back(item_); }

TreePin::~TreePin()
{
    auto& list = pins();
    // Pins end in reverse order of their making, so this is the last one but in odd cases.
    auto it = std::find(list.rbegin(), list.rend(), item_);
    if (it != list.rend())
        list.erase(std::next(it).base());
}

void TreePin::check_removable(const ContextItem& top, bool strictly_below)
{
    const auto& list = pins();
    if (list.empty())
        return;
    const auto* folder = dynamic_cast<const Folder*>(&top);
    for (const ContextItem* pinned : list) {
        const bool itself = pinned == &top && !strictly_below;
        if (itself || (folder && pinned->is_under(folder)))
            throw context_error("Item '" + pinned->name() + "' is in use and cannot leave the tree now");
    }
}

} // namespace com
