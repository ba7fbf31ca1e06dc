// The systems whose work comes later: their names, places and the calls the driver makes.

#include "com/folder.hpp"
#include "com/link.hpp"
#include "net/systems/dead_reckoning_system.hpp"
#include "net/systems/prediction_system.hpp"
#include "osi/index.hpp"

namespace net {



PredictionSystem::PredictionSystem() : com::Library(default_name()) {}
PredictionSystem::~PredictionSystem() noexcept(false) = default;
void PredictionSystem::fixed_step() {}
void PredictionSystem::update(float) {}
void PredictionSystem::on_prediction_message(int, wire::Reader&) {}
bool PredictionSystem::is_registered(const com::ContextItem*) const { return false; }

namespace detail {

// Creates the "net" folder on first use. The result is null when there is no updaters folder, and
// the item then simply has no link there.
com::Link* place_updater_link(com::ContextItem& item)
{
    com::Folder* updaters = osi::get_updaters();
    if (!updaters)
        return nullptr;
    com::Folder* folder = updaters->find<com::Folder>("net");
    if (!folder)
        folder = updaters->push_back<com::Folder>(std::string("net"));
    const std::string name = item.name() + ".link";
    // A link of the same name is pointed at the new item instead of being doubled. A second item
    // named "a" therefore takes over "a.link" from the first.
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
    // Held as a reference and not as a bare pointer, so release() can tell whether the link was
    // erased in the meantime.
    if (com::Link* link = place_updater_link(*this))
        link_ = link->ref();
}

void RoundSystem::release()
{
    // The link goes before the base class is released, the reverse of initialize(). It may already
    // be gone or sit in no folder, hence both checks.
    if (com::ContextItem* link = link_.get())
        if (com::Folder* folder = link->folder())
            folder->erase(link);
    link_.reset();
    com::Library::release();
}

} // namespace detail


DeadReckoningSystem::DeadReckoningSystem() : RoundSystem(default_name()) {}
DeadReckoningSystem::~DeadReckoningSystem() noexcept(false) = default;
void DeadReckoningSystem::update(float) {}
bool DeadReckoningSystem::has_property(const com::ContextItem*, const std::string&) const { return false; }
void DeadReckoningSystem::receive_value(com::ContextItem*, const std::string&, double, const com::Reflection::ValuePtr&) {}

} // namespace net
