#pragma once

// Owns "objects", under which lies everything the renderer draws.

#include <string>

#include "com/system.hpp"

namespace gfx {

class ObjectSystem : public com::System {
public:
    static std::string item_name() { return "object_system.lib"; }
    static inline const std::string folder_name = "objects";

    ObjectSystem();
    ~ObjectSystem() noexcept(false) override;

    com::Folder* get_objects_folder() const { return folder(); }

    com::ContextItem* clone() override;
};

} // namespace gfx
