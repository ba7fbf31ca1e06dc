/*
 * Creates, finds, copies, moves and erases worlds, which are plain folders in the item tree. No
 * list of worlds is kept here; each lookup walks the tree by path and yields null if the item
 * found is not a folder.
 */
#include "phx/world_system.hpp"

#include "com/folder.hpp"
#include "phx/coll/collisions_file.hpp"
#include "utils/assumptions.hpp"

namespace phx {

WorldSystem::WorldSystem() : com::System(item_name, {"worlds"}) {}
WorldSystem::~WorldSystem() noexcept(false) = default;

// Without a parent the world goes under the system's own folder. The path must not be empty, and
// the collisions file is added to its last folder.
com::Folder* WorldSystem::insert_world(const Path& path, com::Folder* parent)
{
    com::Folder* start = parent ? parent : folder();
    ASSUMPTION(start != nullptr && !path.empty());
    com::Folder* world = start->push_back_folders(path);
    world->push_back<coll::CollisionsFile>();
    return world;
}

void WorldSystem::erase_world(com::Folder* world)
{
    if (world != nullptr && world->folder() != nullptr)
        world->folder()->erase(world);
}

com::Folder* WorldSystem::world(const Path& path) const
{
    return folder() ? dynamic_cast<com::Folder*>(folder()->locate(path)) : nullptr;
}

// An empty path copies straight into the start folder. The name is made unique there first, so the
// copy may be named differently from the request.
com::Folder* WorldSystem::copy_world(com::Folder* parent, com::Folder* source, const std::string& name,
                                     const Path& path)
{
    com::Folder* start = parent ? parent : folder();
    com::Folder* at = path.empty() ? start : start->push_back_folders(path);
    const std::string unique = at->generate_unique_name(name, "");
    return dynamic_cast<com::Folder*>(at->copy_back(source, unique));
}

void WorldSystem::move_world(com::Folder* destination, com::Folder* world) { destination->move_back(world); }

com::Folder* WorldSystem::find_world(com::Folder* folder, const std::string& name, const Path& path)
{
    if (folder == nullptr)
        return nullptr;
    Path full = path;
    // Path {"a"} with name "w" looks up {"a", "w"}; an empty path looks directly in the folder.
    full.push_back(name);
    return dynamic_cast<com::Folder*>(folder->locate(full));
}

void WorldSystem::erase_item(com::ContextItem* item)
{
    if (item != nullptr && item->folder() != nullptr)
        item->folder()->erase(item);
}

} // namespace phx
