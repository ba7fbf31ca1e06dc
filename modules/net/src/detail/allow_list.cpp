/*
 * Maps item addresses to the function names that may be called on them, and compares the item
 * reference stored in an entry with the address looked up, so an entry left by a destroyed item
 * grants nothing.
 */
#include "net/detail/allow_list.hpp"

#include "com/context_item.hpp"

namespace net::detail {

void AllowList::allow(com::ContextItem& item, const std::string& function)
{
    Entry& entry = entries_[&item];
    if (entry.item.get() != &item) {
        // A stale entry of an item that lived at this address before.
        entry.item = item.ref();
        entry.functions.clear();
    }
    entry.functions.insert(function);
}

void AllowList::disallow(const com::ContextItem* item, const std::string& function)
{
    auto found = entries_.find(item);
    if (found == entries_.end())
        return;
    found->second.functions.erase(function);
    // An entry goes with its last function, or at once if its item is no longer the one asked
    // about.
    if (found->second.functions.empty() || found->second.item.get() != item)
        entries_.erase(found);
}

bool AllowList::allows(const com::ContextItem* item, std::string_view function) const
{
    auto found = entries_.find(item);
    if (found == entries_.end() || found->second.item.get() != item)
        return false;
    return found->second.functions.contains(std::string(function));
}

} // namespace net::detail
