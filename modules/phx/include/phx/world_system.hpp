#pragma once

// World folders: each holds its bodies, its "collisions" file and whatever the physics services
// keep per world.

#include <string>
#include <vector>

#include "com/system.hpp"

namespace com {
class Folder;
}

namespace phx {

class WorldSystem : public com::System {
public:
    static inline const std::string item_name = "world_system.lib";
    using Path = std::vector<std::string>;

    WorldSystem();
    ~WorldSystem() noexcept(false) override;

    // A null parent is the system's folder "worlds".
    com::Folder* insert_world(const Path& path, com::Folder* parent = nullptr);
    void erase_world(com::Folder* world);
    com::Folder* world(const Path& path) const;
    com::Folder* copy_world(com::Folder* parent, com::Folder* source, const std::string& name, const Path& path);
    void move_world(com::Folder* destination, com::Folder* world);
    static com::Folder* find_world(com::Folder* folder, const std::string& name, const Path& path);
    static void erase_item(com::ContextItem* item);
};

} // namespace phx
