/*
 * Defines the UI system's construction and destruction, and a clone() that yields null.
 */
#include "gfx/ui/ui_system.hpp"

namespace gfx {

UiSystem::UiSystem() : com::Library(item_name()) {}

UiSystem::~UiSystem() noexcept(false) = default;

com::ContextItem* UiSystem::clone() { return nullptr; }

} // namespace gfx
