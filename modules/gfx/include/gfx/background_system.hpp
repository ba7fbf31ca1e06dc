#pragma once

// Owns "backgrounds" with the one background that counts: the one made when the system entered
// the tree. Other items put in "backgrounds" are never read.

#include <string>

#include "com/item_ref.hpp"
#include "com/system.hpp"

namespace gfx {

class Background;

class BackgroundSystem : public com::System {
public:
    static std::string item_name() { return "background_system.lib"; }
    static inline const std::string folder_name = "backgrounds";

    BackgroundSystem();
    ~BackgroundSystem() noexcept(false) override;

    // Null outside the tree, or once someone has erased it.
    Background* get_background() const;

    void initialize() override;
    void release() override;
    com::ContextItem* clone() override;

private:
    com::ItemRef background_;
};

} // namespace gfx
