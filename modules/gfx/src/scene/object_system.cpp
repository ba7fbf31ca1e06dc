#include "gfx/object_system.hpp"

namespace gfx {

ObjectSystem::ObjectSystem() : com::System(item_name(), {folder_name}) {}

ObjectSystem::~ObjectSystem() noexcept(false) = default;

com::ContextItem* ObjectSystem::clone() { return nullptr; }

} // namespace gfx
