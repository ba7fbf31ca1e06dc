/*
 * Erases a folder's child by name only when that child is also a storage; an absent name or
 * another item changes nothing.
 */
#include "utils/cache_system.hpp"

namespace utils {

CacheSystem::CacheSystem() : com::System(item_name, {"caches"}) {}

CacheSystem::~CacheSystem() noexcept(false) = default;

void CacheSystem::erase_file_cache(com::Folder* folder, const std::string& name)
{
    ASSUMPTION(folder != nullptr);
    com::ContextItem* child = folder->find(name);
    if (child && dynamic_cast<IStorage*>(child))
        folder->erase(child);
}

} // namespace utils
