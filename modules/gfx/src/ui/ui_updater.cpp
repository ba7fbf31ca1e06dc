#include "gfx/ui/ui_updater.hpp"

#include "com/folder.hpp"
#include "com/link.hpp"
#include "osi/index.hpp"

namespace gfx {

UiUpdater::UiUpdater() : com::Runner(item_name()) {}

UiUpdater::~UiUpdater() noexcept(false) = default;

void UiUpdater::initialize()
{
    com::Runner::initialize();
    osi::get_updaters()->push_front<com::Link>(link_name(), this);
}

void UiUpdater::release()
{
    if (com::Folder* updaters = osi::get_updaters())
        updaters->erase(link_name());
    com::Runner::release();
}

void UiUpdater::next_round() {}

com::ContextItem* UiUpdater::clone() { return nullptr; }

} // namespace gfx
