#pragma once

// Base of the two systems that work every round (interpolation and dead reckoning): each puts
// a link to itself into the updaters' "net" folder while it is in the tree. The folder is found,
// or made when the driver has not made it yet.

#include <string>

#include "com/item_ref.hpp"
#include "com/library.hpp"

namespace com {
class Link;
}

namespace net::detail {

// Puts a link "<item name>.link" to the item into the updaters' "net" folder, which is found
// or made (a second boot finds the one the first left); an existing link is pointed at the
// item. Null when there is no updaters folder.
com::Link* place_updater_link(com::ContextItem& item);

class RoundSystem : public com::Library {
public:
    explicit RoundSystem(std::string name);
    ~RoundSystem() noexcept(false) override;

    void initialize() override;
    void release() override;

    com::ContextItem* clone() override { return nullptr; }

private:
    // The link this system placed; weak, since the updaters may go first.
    com::ItemRef link_;
};

} // namespace net::detail
