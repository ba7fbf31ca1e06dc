#pragma once

// Functions that local code opened to peers, per item: deny by default. Entries hold their item
// weakly, so a list never keeps an erased item's functions open for an item that later takes
// the same address.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "com/item_ref.hpp"

namespace net::detail {

class AllowList {
public:
    void allow(com::ContextItem& item, const std::string& function);
    void disallow(const com::ContextItem* item, const std::string& function);
    bool allows(const com::ContextItem* item, std::string_view function) const;

private:
    struct Entry {
        com::ItemRef item;
        std::unordered_set<std::string> functions;
    };
    std::unordered_map<const com::ContextItem*, Entry> entries_;
};

} // namespace net::detail
