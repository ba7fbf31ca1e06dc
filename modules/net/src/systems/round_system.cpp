/*
 * Puts a link to the system into the "net" folder of the updaters on initialize and takes it out
 * again on release. Without an updaters folder no link is made and the system still initializes.
 */
#include "net/systems/round_system.hpp"

#include "com/folder.hpp"
#include "com/link.hpp"
#include "osi/index.hpp"

namespace net {

namespace detail {

com::Link* place_updater_link(com::ContextItem& item)
{
    com::Folder* updaters = osi::get_updaters();
    if (!updaters)
        return nullptr;
    com::Folder* folder = updaters->find<com::Folder>("net");
    if (!folder)
        folder = updaters->push_back<com::Folder>(std::string("net"));
    const std::string name = item.name() + ".link";
    // A link left under this name is pointed at the new item, so a repeated initialize adds no
    // second entry.
    if (auto* existing = folder->find<com::Link>(name)) {
        existing->set_target(&item);
        return existing;
    }
    return folder->push_back<com::Link>(name, &item);
}

RoundSystem::RoundSystem(std::string name) : com::Library(std::move(name)) {}
RoundSystem::~RoundSystem() noexcept(false) = default;

void RoundSystem::initialize()
{
    com::Library::initialize();
    if (com::Link* link = place_updater_link(*this))
        link_ = link->ref();
}

void RoundSystem::release()
{
    // Link and folder are both checked, as either may be gone by now.
    if (com::ContextItem* link = link_.get())
        if (com::Folder* folder = link->folder())
            folder->erase(link);
    link_.reset();
    com::Library::release();
}

} // namespace detail

} // namespace net
