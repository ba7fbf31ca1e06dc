#include "com/tree_pin.hpp"

#include <algorithm>
#include <vector>

#include "com/context_error.hpp"
#include "com/folder.hpp"

namespace com {

namespace {

struct Pin {
    const ContextItem* item;
    bool contents;
    const TreePin* owner;
};

// Few at a time (one per loop on the call stack), so a list beats any index.
std::vector<Pin>& pins()
{
    thread_local std::vector<Pin> list;
    return list;
}

// The item in use that keeps `top` in the tree, or null.
const ContextItem* keeping(const Pin& pin, const ContextItem& top, const Folder* top_folder, bool strictly_below)
{
    if (pin.item == &top)
        return !strictly_below || pin.contents ? pin.item : nullptr;
    if (top_folder && pin.item->is_under(top_folder))
        return pin.item;
    if (!pin.contents || !top.is_under(static_cast<const Folder*>(pin.item)))
        return nullptr;
    // The pinned folder's own files are its bookkeeping, free to be renewed.
    return top_folder || top.folder() != pin.item ? &top : nullptr;
}

} // namespace

TreePin::TreePin(const ContextItem& item) { add(&item, false); }

TreePin::TreePin(std::initializer_list<const ContextItem*> items) : TreePin(std::span(items.begin(), items.size())) {}

TreePin::TreePin(std::span<const ContextItem* const> items)
{
    for (const ContextItem* item : items)
        if (item)
            add(item, false);
}

TreePin::TreePin(const Folder* folder, WithContents)
{
    if (folder)
        add(folder, true);
}

void TreePin::add(const ContextItem* item, bool contents)
{
    pins().push_back({item, contents, this});
    ++count_;
}

TreePin::~TreePin()
{
    if (count_ == 0)
        return;
    std::erase_if(pins(), [this](const Pin& pin) { return pin.owner == this; });
}

void TreePin::check_removable(const ContextItem& top, bool strictly_below)
{
    const auto& list = pins();
    if (list.empty())
        return;
    const auto* folder = dynamic_cast<const Folder*>(&top);
    for (const Pin& pin : list)
        if (const ContextItem* used = keeping(pin, top, folder, strictly_below))
            throw context_error("Item '" + used->name() + "' is in use and cannot leave the tree now");
}

} // namespace com
