#pragma once

// A child item found by name once and then held weakly: every refresh of every element reads
// its frame, rectangle, sides and components, and a name lookup each time costs more than the
// layout itself. A held item that is gone, or no longer where it was found, is looked up again.

#include <string>

#include "com/folder.hpp"
#include "com/item_ref.hpp"

namespace gfx::detail {

template <typename T>
class OwnItem {
public:
    explicit OwnItem(const std::string& name) : name_(name) {}

    T* get(const com::Folder* holder) const
    {
        if (com::ContextItem* item = held_.get(); item != nullptr && item->folder() == holder)
            return static_cast<T*>(item);
        T* found = holder == nullptr ? nullptr : holder->find<T>(name_);
        held_ = found == nullptr ? com::ItemRef{} : found->ref();
        return found;
    }

private:
    const std::string& name_;
    mutable com::ItemRef held_;
};

} // namespace gfx::detail
