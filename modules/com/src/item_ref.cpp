// References that own a detached item until it is placed in a folder.

#include "com/item_ref.hpp"

#include "com/context_item.hpp"

namespace com {

detail::ItemKeeper::~ItemKeeper()
{
    ContextItem* item = anchor->item;
    if (item && anchor->held && item->folder() == nullptr) {
        anchor->held = false;
        discard_detached(item);
    }
}

ItemRef ItemRef::holding(ContextItem* item)
{
    ItemRef ref;
    if (!item)
        return ref;
    ref = item->ref();
    if (item->folder() == nullptr) {
        ref.anchor_->held = true;
        ref.keeper_ = ref.anchor_->keeper.lock();
        if (!ref.keeper_) {
            ref.keeper_ = std::make_shared<detail::ItemKeeper>(ref.anchor_);
            ref.anchor_->keeper = ref.keeper_;
        }
    }
    return ref;
}

} // namespace com
