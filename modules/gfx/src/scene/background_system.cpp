/*
 * Keeps one Background at the end of the system's folder from initialize to release, and hands it
 * out through a held reference.
 */
#include "gfx/background_system.hpp"

#include "com/folder.hpp"
#include "gfx/background.hpp"

namespace gfx {

BackgroundSystem::BackgroundSystem() : com::System(item_name(), {folder_name}) {}

BackgroundSystem::~BackgroundSystem() noexcept(false) = default;

void BackgroundSystem::initialize()
{
    com::System::initialize();
    background_ = folder()->push_back<Background>()->ref();
}

void BackgroundSystem::release()
{
    // Dropped before the base class releases its own part.
    background_.reset();
    com::System::release();
}

Background* BackgroundSystem::get_background() const { return static_cast<Background*>(background_.get()); }

com::ContextItem* BackgroundSystem::clone() { return nullptr; }

} // namespace gfx
